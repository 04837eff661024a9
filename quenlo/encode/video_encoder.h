// The agent's one interface to an H.264 or HEVC encoder: NV12 pictures in,
// Annex-B access units out (start codes and parameter sets as the encoder
// writes them; no framing added).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "desk_protocol/annexb.h"

namespace quenlo::enc {

using Packet = std::vector<std::uint8_t>;

// What a back-end does; `VideoEncoder` forwards to it. Times are 100-ns units.
class EncoderBackend {
 public:
  virtual ~EncoderBackend() = default;
  // A picture of the encoder's size in NV12: the luma plane of height rows,
  // then the chroma plane, both rows `stride` bytes apart.
  virtual zembrik::Result<std::vector<Packet>> encode_nv12(std::span<const std::uint8_t> picture, std::size_t stride,
                                                           std::int64_t time, std::int64_t duration) = 0;
  virtual zembrik::Result<std::vector<Packet>> drain() = 0;
  virtual bool set_bitrate(std::uint32_t bits_per_second) = 0;
  virtual bool force_keyframe() = 0;
  virtual bool set_quality_vs_speed(std::uint32_t value) = 0;
  virtual std::optional<std::int64_t> last_output_time() const = 0;
};

class VideoEncoder {
 public:
  struct Description {
    std::string name;
    desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_hardware = false;
  };
  VideoEncoder(Description description, std::unique_ptr<EncoderBackend> backend);

  const std::string& name() const { return description_.name; }
  desk_protocol::VideoCodec codec() const { return description_.codec; }
  std::uint32_t width() const { return description_.width; }
  std::uint32_t height() const { return description_.height; }
  bool is_hardware() const { return description_.is_hardware; }
  // The picture size as the encoder was opened for; never read by it.
  std::uint32_t source_width() const { return description_.width; }
  std::uint32_t source_height() const { return description_.height; }
  // width × height × 3 / 2.
  std::uint64_t frame_len() const { return std::uint64_t{description_.width} * description_.height * 3 / 2; }

  zembrik::Result<std::vector<Packet>> encode_nv12(std::span<const std::uint8_t> picture, std::size_t stride,
                                                   std::int64_t time, std::int64_t duration);
  zembrik::Result<std::vector<Packet>> drain();
  bool set_bitrate(std::uint32_t bits_per_second) { return backend_->set_bitrate(bits_per_second); }
  bool force_keyframe() { return backend_->force_keyframe(); }
  bool set_quality_vs_speed(std::uint32_t value) { return backend_->set_quality_vs_speed(value); }
  // The back-ends here stream from their opening; kept for callers that begin
  // a stream explicitly.
  zembrik::Status begin_streaming() { return {}; }
  std::optional<std::int64_t> last_output_time() const { return backend_->last_output_time(); }

 private:
  Description description_;
  std::unique_ptr<EncoderBackend> backend_;
};

}  // namespace quenlo::enc
