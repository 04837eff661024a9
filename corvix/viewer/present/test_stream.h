// A stand-in for the session while the window is tested on its own: the
// access units of an H.264 Annex-B file go to the decoder at 60 a second,
// each new picture size announced before them.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "decode/decoder_thread.h"

namespace corvix::viewer {

// Files larger than this are refused.
inline constexpr std::uintmax_t kLargestTestStream = 512ull * 1024 * 1024;

// The decoder commands of an Annex-B H.264 stream in order: a Resize before
// the first access unit of every new picture size, then the access units.
std::vector<DecoderCommand> stream_commands(const std::vector<std::uint8_t>& stream);

// Reads `file` and feeds it from a thread of its own; ends at the file's end
// or when the decoder is gone.
zembrik::Status start_test_stream(DecoderCommandSender commands, const std::filesystem::path& file);

}  // namespace corvix::viewer
