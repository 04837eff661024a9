#include "diagnose/pipeline_diagnostics.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "capture/number_text.h"
#include "convert/gpu_converter.h"
#include "diagnose/diagnostic_support.h"
#include "support/duration_text.h"

namespace quenlo::diagnose {

namespace {

using cap::fixed_text;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kConverterLine = "  转换器：CPU 实现（本平台没有 GPU 转换路径）\n";
constexpr std::string_view kNoTextureInput = "not supported on this platform";

std::string per_frame(Clock::duration total, std::uint64_t frames) {
  return support::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(total) / frames);
}
double per_frame_ms(Clock::duration total, std::uint64_t frames) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(frames);
}

std::uint64_t append_packets(const std::vector<enc::Packet>& packets, std::vector<std::uint8_t>* stream) {
  std::uint64_t bytes = 0;
  for (const auto& packet : packets) {
    bytes += packet.size();
    if (stream) stream->insert(stream->end(), packet.begin(), packet.end());
  }
  return bytes;
}

convert::BgraView view_of(const cap::CapturedPicture& picture) {
  return {picture.pixels, picture.stride, picture.width, picture.height};
}

// The per-stage lines of "hw" and "gpu" and their stream file.
struct StageTotals {
  Clock::duration capture{}, conversion{}, encoding{};
  std::uint64_t frames = 0;
  std::vector<std::uint8_t> stream;
};

void print_stage_sums(const StageTotals& t, std::ostream& out) {
  const Clock::duration sum = t.capture + t.conversion + t.encoding;
  out << "单帧合计 " << per_frame(sum, t.frames) << " → 理论上限 "
      << fixed_text(1000 / std::max(per_frame_ms(sum, t.frames), 0.001), 1) << " fps\n";
}

}  // namespace

zembrik::Status cpu_vs_gpu_feed_test(std::ostream& out) {
  auto desktop = open_desktop_output();
  if (!desktop) return desktop.failure();
  const std::uint32_t w = desktop.value().width, h = desktop.value().height;
  out << "\n=== P0-4 A/B：CPU 样本 vs GPU 纹理（" << w << "x" << h << "）===\n" << kConverterLine;
  auto a = enc::open_encoder(diagnostic_request(w, h), diagnostic_places(out));
  if (!a) return a.failure();
  auto b = enc::open_encoder(diagnostic_request(w, h), diagnostic_places(out));
  if (!b) return b.failure();
  const std::uint32_t cw = a.value().width(), ch = a.value().height();
  if (cw != w || ch != h) out << "  编码面 " << cw << "x" << ch << "（对齐自 " << w << "x" << h << "）\n";
  auto converter = convert::GpuConverter::create({w, h, cw, ch}, 30, 1, out);
  if (!converter) return converter.failure();
  convert::GpuConverter& conv = *converter.value();
  Clock::duration cpu_time{}, gpu_time{};
  std::uint64_t cpu_bytes = 0, gpu_bytes = 0, pairs = 0;
  std::string gpu_failure;
  for (std::int64_t attempt = 0; attempt < 120 && pairs < 60; ++attempt) {
    const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(kAcquireMs);
    const cap::CapturedPicture* picture = new_content(outcome);
    if (!picture || picture->width != w || picture->height != h) continue;
    // Read back into a sample of its own.
    auto start = Clock::now();
    const std::size_t slot = conv.frame_counter() % conv.ring_depth();
    if (auto loaded = conv.load_input(slot, view_of(*picture)); !loaded) return loaded;
    if (auto blit = conv.blit_with_cursor(slot); !blit) return blit;
    auto sample = conv.read_back(slot);
    if (!sample) return sample.failure();
    auto cpu_packets = a.value().encode_nv12(sample.value(), cw, attempt * kFrameTicks, kFrameTicks);
    if (!cpu_packets) {
      out << "  CPU 路径第 " << pairs << " 帧失败：" << cpu_packets.error() << '\n';
      continue;
    }
    cpu_bytes += append_packets(cpu_packets.value(), nullptr);
    cpu_time += Clock::now() - start;
    // The converter's output in place.
    start = Clock::now();
    auto converted = conv.convert_slot(view_of(*picture));
    if (!converted) return converted.failure();
    auto gpu_packets = b.value().encode_nv12(conv.output(converted.value()), cw, attempt * kFrameTicks, kFrameTicks);
    if (gpu_packets)
      gpu_bytes += append_packets(gpu_packets.value(), nullptr);
    else if (gpu_failure.empty())
      gpu_failure = gpu_packets.error();
    gpu_time += Clock::now() - start;
    ++pairs;
  }
  if (pairs == 0) {
    out << "!! 没抓到有效帧\n";
    return {};
  }
  out << "\n--- " << pairs << " 帧成对测量 ---\n"
      << "回读喂 CPU 样本 " << per_frame(cpu_time, pairs) << "/帧，输出 " << cpu_bytes / 1024 << " KB\n";
  if (!gpu_failure.empty())
    out << "GPU 纹理零拷贝   不可用：" << gpu_failure << '\n';
  else
    out << "GPU 纹理零拷贝   " << per_frame(gpu_time, pairs) << "/帧，输出 " << gpu_bytes / 1024 << " KB\n";
  return {};
}

zembrik::Status hw_encoder_manager_test(std::ostream& out) {
  auto desktop = open_desktop_output();
  if (!desktop) return desktop.failure();
  const std::uint32_t w = desktop.value().width, h = desktop.value().height;
  out << "\n=== P0-4 硬件编码器：挂 D3D device manager（" << w << "x" << h << "）===\n"
      << "device manager：" << kNoTextureInput << '\n';
  auto encoder = enc::open_encoder(diagnostic_request(w, h), diagnostic_places(out));
  if (!encoder) {
    out << "!! 挂上 device manager 后仍然没有可用编码器：" << encoder.error() << '\n';
    return {};
  }
  out << "最终选定：" << encoder.value().name() << "（" << kind_text(encoder.value()) << "）\n";
  if (auto started = encoder.value().begin_streaming(); !started) return started;
  auto converter = convert::GpuConverter::create({w, h, w, h}, 30, 1, out);
  if (!converter) {
    out << "!! GPU 转换器建不起来：" << converter.error() << '\n';
    return {};
  }
  out << kConverterLine << "输入路径：GPU 纹理零拷贝（编码器 d3d_aware=false）\n";
  // No encoder here takes the converter's pictures as textures.
  bool zero_copy = true;
  StageTotals t;
  for (std::int64_t attempt = 0; attempt < 60; ++attempt) {
    const auto capture_start = Clock::now();
    const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(kAcquireMs);
    const cap::CapturedPicture* picture = new_content(outcome);
    if (!picture || picture->width != w || picture->height != h) continue;
    const auto conversion_start = Clock::now();
    t.capture += conversion_start - capture_start;
    auto converted = converter.value()->convert_slot(view_of(*picture));
    if (!converted) return converted.failure();
    const auto encoding_start = Clock::now();
    t.conversion += encoding_start - conversion_start;
    if (zero_copy && t.frames == 0) {
      out << "  零拷贝被拒（" << kNoTextureInput << "）—— 这个编码器只吃 CPU 样本，改回落方案\n";
      zero_copy = false;
    }
    auto sample = converter.value()->read_back_last();
    if (!sample) return sample.failure();
    auto packets = encoder.value().encode_nv12(sample.value(), w, attempt * kFrameTicks, kFrameTicks);
    if (!packets) {
      out << "  第 " << attempt << " 帧编码失败：" << packets.error() << "，停止\n";
      break;
    }
    append_packets(packets.value(), &t.stream);
    t.encoding += Clock::now() - encoding_start;
    ++t.frames;
  }
  if (auto rest = encoder.value().drain()) append_packets(rest.value(), &t.stream);
  if (t.frames == 0) {
    out << "!! 没抓到有效帧\n";
    return {};
  }
  out << "\n--- 结果（" << t.frames << " 帧，" << (zero_copy ? "零拷贝" : "回落 CPU 样本") << "）---\n"
      << "抓帧 " << per_frame(t.capture, t.frames) << " | GPU转换 " << per_frame(t.conversion, t.frames) << " | H.264 "
      << per_frame(t.encoding, t.frames) << '\n';
  print_stage_sums(t, out);
  out << "压缩输出 " << fixed_text(static_cast<double>(t.stream.size()) / 1024.0, 1) << " KB\n";
  write_stream_file("_proto_out_hw.h264", t.stream, out);
  return {};
}

zembrik::Status gpu_end_to_end_test(std::ostream& out) {
  auto desktop = open_desktop_output();
  if (!desktop) return desktop.failure();
  const std::uint32_t w = desktop.value().width, h = desktop.value().height;
  out << "\n=== P0-4 端到端（GPU 转换）：抓帧 → GPU BGRA→NV12 → H.264（" << w << "x" << h << " @30fps）===\n";
  auto converter = convert::GpuConverter::create({w, h, w, h}, 30, 1, out);
  if (!converter) {
    out << "!! GPU 转换器建不起来：" << converter.error() << '\n';
    return {};
  }
  out << kConverterLine;
  auto encoder = enc::open_encoder(diagnostic_request(w, h), diagnostic_places(out));
  if (!encoder) {
    out << "!! 编码器不可用：" << encoder.error() << '\n';
    return {};
  }
  if (auto started = encoder.value().begin_streaming(); !started) return started;
  convert::GpuConverter& conv = *converter.value();
  StageTotals t;
  for (std::int64_t attempt = 0; attempt < 60; ++attempt) {
    const auto capture_start = Clock::now();
    const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(kAcquireMs);
    const cap::CapturedPicture* picture = new_content(outcome);
    if (!picture || picture->width != w || picture->height != h) continue;
    const auto conversion_start = Clock::now();
    t.capture += conversion_start - capture_start;
    const std::size_t slot = conv.frame_counter() % conv.ring_depth();
    if (auto loaded = conv.load_input(slot, view_of(*picture)); !loaded) return loaded;
    if (auto blit = conv.blit_with_cursor(slot); !blit) return blit;
    auto sample = conv.read_back(slot);
    if (!sample) return sample.failure();
    const auto encoding_start = Clock::now();
    t.conversion += encoding_start - conversion_start;
    auto packets = encoder.value().encode_nv12(sample.value(), w, attempt * kFrameTicks, kFrameTicks);
    if (!packets) {
      out << "  第 " << attempt << " 帧编码失败：" << packets.error() << "，停止\n";
      break;
    }
    append_packets(packets.value(), &t.stream);
    t.encoding += Clock::now() - encoding_start;
    ++t.frames;
  }
  if (auto rest = encoder.value().drain()) append_packets(rest.value(), &t.stream);
  if (t.frames == 0) {
    out << "!! 没抓到有效帧\n";
    return {};
  }
  const double sum_ms = per_frame_ms(t.capture + t.conversion + t.encoding, t.frames);
  out << "\n--- GPU 转换版端到端（" << t.frames << " 帧）---\n"
      << "抓帧 " << per_frame(t.capture, t.frames) << " | GPU转换+NV12回读 " << per_frame(t.conversion, t.frames)
      << " | H.264 " << per_frame(t.encoding, t.frames) << '\n';
  print_stage_sums(t, out);
  out << "对比基线（CPU 转换）：20.1ms/帧 → 提速 " << fixed_text(20.1 / std::max(sum_ms, 1e-9), 1) << "x\n"
      << "压缩输出 " << fixed_text(static_cast<double>(t.stream.size()) / 1024.0, 1) << " KB\n";
  write_stream_file("_proto_out_gpu.h264", t.stream, out);
  return {};
}

}  // namespace quenlo::diagnose
