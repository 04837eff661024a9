// Terminal output on the event socket as one binary message, without JSON:
//   byte 0      kOutputFrameKind
//   bytes 1-2   n, the terminal id's length in bytes, little-endian
//   n bytes     the terminal id
//   the rest    the output text (UTF-8)
// Every other event stays a text message holding its JSON envelope.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/event_hub.h"

namespace corvix::host {

inline constexpr unsigned char kOutputFrameKind = 1;
inline constexpr std::size_t kMaxFrameIdLength = 0xFFFF;

// None for an id too long for its length field.
std::optional<std::string> encode_output_frame(const bridge::OutputChunk& chunk);

}  // namespace corvix::host
