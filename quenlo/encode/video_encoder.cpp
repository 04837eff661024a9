#include "encode/video_encoder.h"


namespace quenlo::enc {

VideoEncoder::VideoEncoder(Description description, std::unique_ptr<EncoderBackend> backend)
    : description_(std::move(description)), backend_(std::move(backend)) {}

zembrik::Result<std::vector<Packet>> VideoEncoder::encode_nv12(std::span<const std::uint8_t> picture,
                                                               std::size_t stride, std::int64_t time,
                                                               std::int64_t duration) {
  return backend_->encode_nv12(picture, stride, time, duration);
}

zembrik::Result<std::vector<Packet>> VideoEncoder::drain() { return backend_->drain(); }

}  // namespace quenlo::enc
