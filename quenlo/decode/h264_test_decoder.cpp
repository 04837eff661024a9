#include "decode/h264_test_decoder.h"

#include <ostream>

namespace quenlo::decode {
namespace {

std::vector<DecodedBytes> bytes_of(std::vector<zembrik::media::DecodedPicture> pictures) {
  std::vector<DecodedBytes> out;
  out.reserve(pictures.size());
  for (const auto& picture : pictures) out.push_back(picture.picture.to_nv12());
  return out;
}

}  // namespace

zembrik::Result<H264TestDecoder> H264TestDecoder::open(std::uint32_t width, std::uint32_t height, std::ostream& out) {
  out << "=== H.264 解码器候选 ===\n";
  if (!zembrik::media::fits_budget(zembrik::media::PictureBudget{}, width, height)) {
    return zembrik::Error{"picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range",
                          zembrik::ErrorKind::invalid_data};
  }
  // Slice threads only: with frame threads a packet's error would come back
  // from the call that feeds the next one.
  auto decoder = zembrik::media::H264Decoder::open({.threads = 0, .frame_threads = false, .budget = {}});
  if (!decoder) {
    out << "  libavcodec h264 配置失败：" << decoder.error() << "\n";
    return std::move(decoder).failure();
  }
  std::string name = decoder.value().name();
  out << "  选定 " << name << "\n";
  return H264TestDecoder(std::move(decoder).value(), std::move(name), width, height);
}

zembrik::Result<std::vector<DecodedBytes>> H264TestDecoder::decode(std::span<const std::uint8_t> packet,
                                                                   std::int64_t time_stamp, std::int64_t) {
  auto pictures = decoder_.decode(packet, time_stamp);
  if (!pictures) return std::move(pictures).failure();
  return bytes_of(std::move(pictures).value());
}

zembrik::Result<std::vector<DecodedBytes>> H264TestDecoder::drain() {
  auto pictures = decoder_.drain();
  if (!pictures) return std::move(pictures).failure();
  return bytes_of(std::move(pictures).value());
}

}  // namespace quenlo::decode
