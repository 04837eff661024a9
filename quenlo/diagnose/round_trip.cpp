#include "diagnose/round_trip.h"

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/picture_checks.h"
#include "convert/nv12_conversion.h"
#include "decode/h264_test_decoder.h"
#include "diagnose/diagnostic_support.h"
#include "support/bmp_file.h"
#include "support/duration_text.h"
#include "support/nv12_frames.h"

namespace quenlo::diagnose {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kProbeSizes{
    {{1280, 720}, {1920, 1080}, {1920, 1088}, {2560, 1440}, {3840, 1080}, {3840, 2160}}};

// A horizontal luma ramp with neutral chroma.
std::vector<std::uint8_t> ramp_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2, 128);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      picture[std::size_t{y} * width + x] = static_cast<std::uint8_t>(x * 255 / width);
  return picture;
}

// The encoder a filter names. Quick Sync is the hardware encoder of "Intel"
// and is reached only without a filter; no hardware encoder of another maker
// is built in, so "NVIDIA" finds none.
zembrik::Result<enc::VideoEncoder> open_filtered(std::string_view filter, std::uint32_t width, std::uint32_t height,
                                                 std::ostream& out) {
  enc::EncoderRequest request = diagnostic_request(width, height);
  if (filter != "Intel") {
    request.filter = std::string(filter);
    return enc::open_encoder(request, diagnostic_places(out));
  }
  std::ostringstream selection;  // the fallback's report is not this line's business
  auto encoder = enc::open_encoder(request, diagnostic_places(selection));
  if (encoder && !encoder.value().is_hardware())
    return zembrik::Error{"no Quick Sync encoder on this machine (" + std::string(enc::kVplLibrary) + ")",
                          zembrik::ErrorKind::unavailable};
  return encoder;
}

void probe_encoder(std::string_view filter, std::uint32_t width, std::uint32_t height,
                   const std::vector<std::uint8_t>& picture, std::ostream& out) {
  auto encoder = open_filtered(filter, width, height, out);
  if (!encoder) {
    out << "  ✗ " << filter << " 不可用：" << encoder.error() << '\n';
    return;
  }
  if (auto started = encoder.value().begin_streaming(); !started) {
    out << "  ✗ " << encoder.value().name() << " start 失败：" << started.error() << '\n';
    return;
  }
  std::uint64_t bytes = 0;
  const auto start = Clock::now();
  for (std::int64_t i = 0; i < 20; ++i) {
    auto packets = encoder.value().encode_nv12(picture, width, i * kFrameTicks, kFrameTicks);
    if (!packets) {
      out << "  ✗ " << encoder.value().name() << " 第 N 帧失败：" << packets.error() << '\n';
      return;
    }
    for (const auto& packet : packets.value()) bytes += packet.size();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  out << "  ✓ " << encoder.value().name() << " [" << kind_text(encoder.value()) << "] "
      << support::duration_text(elapsed / 20) << "/帧，20 帧 " << bytes / 1024 << " KB\n";
}

std::string number_text(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

}  // namespace

zembrik::Status encoder_probe(std::ostream& out) {
  out << "device manager：not supported on this platform\n\n";
  for (const auto& [width, height] : kProbeSizes) {
    out << "===== " << width << "x" << height << "（高度 %16 = " << height % 16 << "）=====\n";
    const std::vector<std::uint8_t> picture = ramp_picture(width, height);
    for (const std::string_view filter : {"Intel", "NVIDIA", "H.264 Encoder"})
      probe_encoder(filter, width, height, picture, out);
    out << '\n';
  }
  return {};
}

zembrik::Status round_trip_test(std::ostream& out) {
  out << "=== P0 ③ 闭环：抓屏 → NV12 → H.264 → 解码 → BMP ===\n";
  auto desktop = open_desktop_output();
  if (!desktop) return desktop.failure();
  const std::uint32_t width = desktop.value().width, height = desktop.value().height;
  out << "桌面 " << width << "x" << height << '\n';
  auto encoder = enc::open_encoder(diagnostic_request(width, height), diagnostic_places(out));
  if (!encoder) {
    out << "!! 编码器不可用：" << encoder.error() << '\n';
    return {};
  }
  if (auto started = encoder.value().begin_streaming(); !started) return started;
  auto decoder = decode::H264TestDecoder::open(width, height, out);
  if (!decoder) {
    out << "!! 解码器不可用：" << decoder.error() << '\n';
    return {};
  }
  std::int64_t n = 0;
  std::uint64_t total = 0;
  std::vector<std::vector<std::uint8_t>> pictures;
  const auto decode_packets = [&](const std::vector<enc::Packet>& packets, bool report) {
    for (const auto& packet : packets) {
      total += packet.size();
      auto decoded = decoder.value().decode(packet, n * kFrameTicks, kFrameTicks);
      if (!decoded) {
        if (report) out << "  解码失败：" << decoded.error() << '\n';
        continue;
      }
      for (auto& picture : decoded.value()) pictures.push_back(std::move(picture));
    }
  };
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::optional<cap::PackedPicture> packed;
    {
      const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(200);
      const cap::CapturedPicture* picture = new_content(outcome);
      if (!picture || picture->width != width || picture->height != height) continue;
      packed = cap::read_picture_bgra(*picture, out);
    }
    if (!packed) continue;
    if (n == 0)
      (void)support::save_bmp(diagnostic_file("_proto_src.bmp"), width, height, packed->bytes, packed->row_length);
    auto nv12 = convert::bgra_to_nv12({packed->bytes, packed->row_length, width, height});
    if (!nv12) return nv12.failure();
    auto packets = encoder.value().encode_nv12(nv12.value(), width, n * kFrameTicks, kFrameTicks);
    if (!packets) {
      out << "  编码第 " << n << " 帧失败：" << packets.error() << '\n';
      break;
    }
    decode_packets(packets.value(), true);
    ++n;
    if (pictures.size() >= 2) break;
  }
  if (auto rest = encoder.value().drain()) decode_packets(rest.value(), false);
  if (auto rest = decoder.value().drain())
    for (auto& picture : rest.value()) pictures.push_back(std::move(picture));
  out << "输入 " << n << " 帧，压缩 " << total / 1024 << " KB，解码出 " << pictures.size() << " 帧\n";

  const std::size_t row_step = width + width / 2;
  const std::size_t expected = std::size_t{width} * height * 3 / 2;
  const auto kept = support::plausible_nv12_frames(pictures, row_step, static_cast<double>(expected));
  if (kept.empty()) {
    std::string lengths;
    for (const auto& picture : pictures) lengths += (lengths.empty() ? "" : ", ") + std::to_string(picture.size());
    out << "!! 没有解出完整尺寸的帧（期望 " << number_text(static_cast<double>(expected)) << " 字节，实际 [" << lengths
        << "]）\n";
    return {};
  }
  const std::vector<std::uint8_t>& last = *kept.back();
  const auto rows = static_cast<std::uint32_t>(last.size() / row_step);
  out << "解出一帧：" << last.size() << " 字节，NV12 平面行数 " << rows << "（图像高度 " << height << "）\n";
  auto bgra = convert::nv12_to_bgra(last, width, height, rows);
  if (!bgra) return bgra.failure();
  if (auto saved = support::save_bmp(diagnostic_file("_proto_roundtrip.bmp"), width, height, bgra.value(),
                                     std::size_t{width} * 4))
    out << "闭环结果已导出：" << saved.value().string() << '\n';
  else
    out << "写 BMP 失败：" << saved.error() << '\n';
  return {};
}

}  // namespace quenlo::diagnose
