// The Quick Sync back-end: H.264 or HEVC from the VPL runtime's hardware
// implementation, NV12 pictures from memory, one packet per picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "encode/video_encoder.h"
#include "encode/vpl_runtime.h"

namespace quenlo::enc {

struct QsvParams {
  mfxVideoParam video{};
  std::uint16_t kbps = 0;
};

// The session parameters: low delay (AsyncDepth 1, no B-pictures, one
// reference), VBR with two seconds of buffer. PROTO_QSV_PROFILE picks the
// H.264 profile.
QsvParams build_qsv_params(desk_protocol::VideoCodec codec, std::uint32_t aligned_width, std::uint32_t aligned_height,
                           std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate);

// 1 below 1,000 bit/s, else bit/s ÷ 1000 capped at 65,535.
std::uint16_t kbps_of(std::uint32_t bitrate);
std::uint32_t align16(std::uint32_t value);

class QsvEncoder {
 public:
  struct Request {
    desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 30;
    std::uint32_t bitrate = 0;
  };
  // Loads the runtime and opens a hardware session; the first picture is an IDR.
  static zembrik::Result<std::unique_ptr<QsvEncoder>> open(const Request& request,
                                                           const std::string& library = kVplLibrary);
  ~QsvEncoder();
  QsvEncoder(const QsvEncoder&) = delete;
  QsvEncoder& operator=(const QsvEncoder&) = delete;

  // NV12 of the asked size at `stride`; zero or one packet.
  zembrik::Result<std::optional<Packet>> encode(std::span<const std::uint8_t> picture, std::size_t stride,
                                                std::int64_t time);
  zembrik::Result<std::vector<Packet>> drain();

  void request_bitrate(std::uint32_t bits_per_second);
  void request_idr() { force_idr_ = true; }

  std::uint32_t aligned_width() const { return aligned_width_; }
  std::uint32_t aligned_height() const { return aligned_height_; }
  std::uint64_t frame_length() const { return std::uint64_t{aligned_width_} * aligned_height_ * 3 / 2; }
  std::size_t bitstream_capacity() const { return bitstream_.size(); }
  std::optional<std::int64_t> last_output_time() const { return last_output_time_; }
  desk_protocol::VideoCodec codec() const { return request_.codec; }

 private:
  QsvEncoder(const Request& request, std::shared_ptr<const VplApi> api);
  zembrik::Status init_session();
  zembrik::Result<std::optional<Packet>> encode_and_sync(mfxEncodeCtrl* control, mfxFrameSurface1* surface);
  void apply_pending_bitrate();

  Request request_;
  std::shared_ptr<const VplApi> api_;
  std::uint32_t aligned_width_;
  std::uint32_t aligned_height_;
  mfxLoader loader_ = nullptr;
  mfxSession session_ = nullptr;
  std::vector<std::uint8_t> bitstream_;
  std::vector<std::uint8_t> staging_;
  std::mutex times_lock_;
  std::deque<std::int64_t> times_;
  std::optional<std::int64_t> last_output_time_;
  std::atomic<std::uint32_t> requested_kbps_{0};
  std::uint16_t current_kbps_ = 0;
  std::atomic<bool> force_idr_{true};
  std::atomic<bool> bitrate_pending_{false};
  std::atomic<bool> finished_{false};
};

// Opens a session and encodes up to 8 moving ramps: success when one gives
// bytes.
zembrik::Status qsv_probe(const QsvEncoder::Request& request, const std::string& library = kVplLibrary);

// The `VideoEncoder` back-end over a session; failures are printed as
// "  [QSV] {}" on `messages`.
std::unique_ptr<EncoderBackend> qsv_backend(std::unique_ptr<QsvEncoder> encoder, std::ostream& messages);

}  // namespace quenlo::enc
