// A picture that left the decoder: NV12 in memory, with its pts in 100 ns
// units (negative: none).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvix::viewer {

// The luma plane (width × height bytes) followed by the interleaved chroma
// plane (width × height / 2 bytes), both without padding; width and height even.
struct Nv12Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t* luma() const { return bytes.data(); }
  const std::uint8_t* chroma() const { return bytes.data() + static_cast<std::size_t>(width) * height; }
};

struct DecodedFrame {
  std::chrono::steady_clock::time_point decoded_at;
  std::int64_t pts = -1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const Nv12Picture> picture;

  bool has_pts() const { return pts >= 0; }
};

}  // namespace corvix::viewer
