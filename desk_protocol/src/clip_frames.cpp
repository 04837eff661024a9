#include "desk_protocol/clip_frames.h"

namespace desk_protocol {

std::uint64_t clip_image_hash(std::string_view png) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : png) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash ^ static_cast<std::uint64_t>(png.size());
}

}  // namespace desk_protocol
