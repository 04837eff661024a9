// The messages into and out of the viewer's decoder thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "media/yuv_picture.h"

namespace corvix::viewer {

// One complete access unit in Annex-B form, every NAL unit behind the 4-byte
// start code, parameter sets included; `is_idr` when its slices are IDR
// slices (NAL type 5).
struct AccessUnit {
  std::vector<std::uint8_t> data;
  bool is_idr = false;
};

// The coded picture size the session read from a sequence parameter set.
struct Resize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using DecoderCommand = std::variant<AccessUnit, Resize>;

// A picture on its way to the window thread.
struct DecodedFrame {
  // When the picture was taken out of the decoder.
  std::chrono::steady_clock::time_point decoded_at;
  // 100 ns units; -1 when the picture has none.
  std::int64_t pts = -1;
  // The size the decoder is configured for (the last `Resize` applied,
  // 1920×1080 before the first); the picture carries its own.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The pixels, in system memory: shared, so the presenter can keep the last
  // picture for redraws without a copy.
  std::shared_ptr<const zembrik::media::YuvPicture> picture;
  // Whether pictures of this stream can arrive out of pts order, which is
  // what the presenter's reorder hold waits for.
  bool may_reorder = true;

  bool has_pts() const { return pts >= 0; }
};

}  // namespace corvix::viewer
