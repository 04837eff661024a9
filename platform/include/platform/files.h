// Files of our own: whole-file reads, atomic replacement, private folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The file's bytes; none when the file does not exist.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

struct FileRead {
  std::string bytes;
  bool too_large = false;  // more than the cap: `bytes` holds a part only
};

// Reads at most `limit` + 1 bytes of the file, following links; fails with the
// system's bare error text.
Result<FileRead> read_file_capped(const std::filesystem::path& path, std::uint64_t limit);

// Replaces the file's whole content or creates it (mode 0600): the bytes go to a
// new private file beside it, are flushed to disk, and the new file is renamed
// over the old one, so a reader sees the old content or the new, never a part.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder (mode 0700) and any missing parents; succeeds when it exists.
Status make_private_dir(const std::filesystem::path& path);

}  // namespace platform
