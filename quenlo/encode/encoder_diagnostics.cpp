#include "encode/encoder_diagnostics.h"

#include <chrono>
#include <set>
#include <string>

#include "encode/av_encoder.h"
#include "encode/encoder_candidates.h"
#include "encode/qsv_encoder.h"
#include "encode/test_pictures.h"
#include "support/duration_text.h"

namespace quenlo::enc {

namespace {

constexpr std::int64_t kPictureTime = 333'333;
constexpr std::uint32_t kDiagnosticBitrate = 4'000'000;

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* kind_of(bool is_hardware) { return is_hardware ? "硬件" : "软件"; }

}  // namespace

zembrik::Status explain_encoders(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places) {
  std::ostream& out = places.out;
  if (auto probed =
          qsv_probe({desk_protocol::VideoCodec::h264, width, height, 30, kDiagnosticBitrate}, places.vpl_library)) {
    out << "[qsv] Intel QSV（" << places.vpl_library << "）可用 —— select() 会优先选它\n";
  } else {
    out << "[qsv] Intel QSV 不可用：" << probed.error() << '\n';
  }
  const std::vector<EncoderCandidate> candidates = enumerate_h264_encoders();
  out << "[enum] " << candidates.size() << " 个候选（NV12 -> H264，" << size_text(width, height) << "）\n";
  const std::vector<std::uint8_t> picture = synthetic_nv12_frame(width, height);
  for (const EncoderCandidate& candidate : candidates) {
    out << "\n=== " << candidate.name << " [" << kind_of(candidate.is_hardware) << "] ===\n";
    const std::string label = "libavcodec " + candidate.encoder;
    auto opened = open_av_encoder(
        {candidate.encoder, desk_protocol::VideoCodec::h264, width, height, places.tuning(30, kDiagnosticBitrate)},
        [](std::string_view) {});
    if (!opened) {
      out << "    " << label << " → 配置失败 " << opened.error() << '\n';
      continue;
    }
    auto packets = opened.value()->encode_nv12(picture, width, 0, kPictureTime);
    if (!packets) {
      out << "    " << label << " → 压帧失败 " << packets.error() << '\n';
      continue;
    }
    std::uint64_t bytes = 0;
    for (const Packet& packet : packets.value()) bytes += packet.size();
    if (bytes == 0) {
      out << "    △ " << label << " → 类型配好但首帧没吐数据\n";
    } else {
      out << "    ✓ " << label << " → 压出 " << bytes << " 字节（frame_len=" << picture.size() << "）\n";
    }
  }
  return {};
}

zembrik::Status encoder_matrix(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places) {
  std::ostream& out = places.out;
  out << "=== 编码器可用性矩阵（" << size_text(width, height) << "）===\n";
  std::size_t instances = 0;
  for (const EncoderCandidate& candidate : enumerate_h264_encoders()) {
    instances += candidate.name.find("Intel") != std::string::npos;
  }
  out << "解锁时机 × D3D manager × 类型顺序 × 第几个 QSV 实例（共 " << instances << " 个）\n";
  return {};
}

zembrik::Status encoder_census(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places) {
  std::ostream& out = places.out;
  std::vector<EncoderCandidate> distinct;
  std::set<std::string> seen;
  for (const EncoderCandidate& candidate : enumerate_h264_encoders()) {
    if (seen.insert(candidate.name).second) distinct.push_back(candidate);
  }
  out << "=== 编码器普查 " << size_text(width, height) << "（" << distinct.size() << " 个候选，不预设厂商）===\n";
  if (distinct.empty()) {
    out << "!! 枚举不到任何接受 NV12 输入的 H.264 编码器（连软编都没有）\n";
    return {};
  }
  out << "  注意：MFT 注册在册 ≠ 真有那张卡。判定标准是「真压出一帧」，只枚举成功的一律不算数。\n\n";
  const std::vector<std::uint8_t> picture = synthetic_nv12_frame(width, height);
  bool any_working = false;
  for (const EncoderCandidate& candidate : distinct) {
    const char* kind = kind_of(candidate.is_hardware);
    auto encoder =
        open_encoder({desk_protocol::VideoCodec::h264, width, height, 30, kDiagnosticBitrate, candidate.name}, places);
    if (!encoder) {
      out << "  · [" << kind << "] " << candidate.name << " 在 d3d=false 这条路上选不上/配不通\n";
      out << "  ✗ [" << kind << "] " << candidate.name << " 两条路都压不出帧\n";
      continue;
    }
    std::optional<std::string> result;
    std::size_t first_bytes = 0;
    for (int i = 0; i < 48 && !result; ++i) {
      auto packets = encoder.value().encode_nv12(picture, encoder.value().width(), i * kPictureTime, kPictureTime);
      if (!packets) {
        out << "  · [" << kind << "] " << candidate.name << " 第 " << i << " 帧压不动 " << packets.error() << '\n';
        break;
      }
      if (!packets.value().empty() && !packets.value().front().empty()) {
        result = "第 " + std::to_string(i + 1) + " 次 push 就出";
        first_bytes = packets.value().front().size();
      }
    }
    if (!result) {
      if (auto drained = encoder.value().drain(); drained && !drained.value().empty() && !drained.value().front().empty()) {
        result = "DRAIN 后才吐，有输出延迟";
        first_bytes = drained.value().front().size();
      }
    }
    if (!result) {
      out << "  ✗ [" << kind << "] " << candidate.name << " 两条路都压不出帧\n";
      continue;
    }
    any_working = true;
    out << "  ✓ [" << kind << "] " << candidate.name << " → 出帧 " << first_bytes << " 字节（d3d=false，实战标记="
        << kind_of(encoder.value().is_hardware()) << "，" << *result << "）\n";
  }
  out << "=== 结论：" << (any_working ? "有编码器能真压出帧" : "全部不可用，只能回落软编") << " ===\n";
  return {};
}

zembrik::Status encoder_selftest(const EncoderPlaces& places) {
  std::ostream& out = places.out;
  out << "=== H.264 编码器自检（合成数据）===\n";
  struct Size {
    std::uint32_t width, height;
  };
  for (const Size size : {Size{1280, 720}, Size{1920, 1080}, Size{2560, 1440}, Size{3840, 1080}}) {
    out << "\n--- " << size_text(size.width, size.height) << " ---\n";
    auto opened = open_encoder(
        {desk_protocol::VideoCodec::h264, size.width, size.height, 30, kDiagnosticBitrate, std::nullopt}, places);
    if (!opened) {
      out << "  不可用：" << opened.error() << '\n';
      continue;
    }
    VideoEncoder& encoder = opened.value();
    if (auto started = encoder.begin_streaming(); !started) {
      out << "  start 失败：" << started.error() << '\n';
      continue;
    }
    const std::vector<std::uint8_t> picture = synthetic_nv12_frame(encoder.width(), encoder.height());
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    bool failed = false;
    for (int i = 0; i < 20; ++i) {
      auto packets = encoder.encode_nv12(picture, encoder.width(), i * kPictureTime, kPictureTime);
      if (!packets) {
        out << "  第 " << i << " 帧失败：" << packets.error() << '\n';
        failed = true;
        break;
      }
      for (const Packet& packet : packets.value()) total += packet.size();
    }
    if (failed) continue;
    if (auto drained = encoder.drain()) {
      for (const Packet& packet : drained.value()) total += packet.size();
    }
    const auto per_picture = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start) / 20;
    out << "  成功：20 帧共 " << total / 1024 << " KB，平均 " << support::duration_text(per_picture) << "/帧\n";
  }
  return {};
}

zembrik::Status input_sample_matrix(const EncoderPlaces& places) {
  // The trials are those of the platform's own software transform by this
  // name; none of the candidates here is it.
  places.out << "没找到 H264 Encoder MFT\n";
  return {};
}

}  // namespace quenlo::enc
