#include "diagnose/capture_probe.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/number_text.h"
#include "capture/picture_checks.h"
#include "capture/readback_ring.h"
#include "convert/nv12_conversion.h"
#include "diagnose/diagnostic_support.h"
#include "diagnose/x11_screen.h"
#include "support/bmp_file.h"
#include "support/duration_text.h"

namespace quenlo::diagnose {

namespace {

using cap::fixed_text;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kProbeAttempts = 12;

std::string colour_text(std::uint32_t rgb) {
  // The digits read blue, green, red.
  const std::uint32_t colorref = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  char text[16];
  std::snprintf(text, sizeof text, "%06x", colorref);
  return text;
}

// A grid of 576 points read from the server's own picture of the screen;
// points past the screen count as black.
void screen_reference(std::ostream& out) {
  std::optional<ScreenPixels> pixels;
  if (auto screen = X11Screen::open())
    if (auto read = screen.value()->read_root()) pixels = std::move(read.value());
  std::uint32_t samples = 0;
  std::uint32_t nonblack = 0;
  std::vector<std::string> examples;
  for (std::uint32_t y = 0; y < 1080; y += 60)
    for (std::uint32_t x = 0; x < 3840; x += 120) {
      ++samples;
      if (!pixels || x >= pixels->width || y >= pixels->height) continue;
      const std::uint32_t rgb = pixels->rgb[std::size_t{y} * pixels->width + x];
      if (rgb == 0) continue;
      ++nonblack;
      if (examples.size() < 6)
        examples.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ")=#" + colour_text(rgb));
    }
  out << "GDI 对照：采样 " << samples << " 点，非黑 " << nonblack << " 点（" << fixed_text(nonblack * 100.0 / samples, 2)
      << "%）\n";
  if (nonblack > 0) {
    std::string joined;
    for (const auto& example : examples) joined += (joined.empty() ? "" : " ") + example;
    out << "→ GDI 能看到画面 例：" << joined << '\n' << "  如果接下来 DDA 全黑，那就是 DDA 的用法问题\n";
  } else {
    out << "→ GDI 也全黑：**屏幕本身就是黑的**（锁屏 / 显示器关闭），与 DDA 无关\n";
  }
}

struct Candidate {
  std::uint32_t output = 0;
  cap::PackedPicture picture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double share = -1.0;
};

// The best of up to 12 frames of one output, with its lines.
std::optional<Candidate> try_output(std::uint32_t o, cap::X11OutputCapture& capture, const std::string& display,
                                    std::ostream& out) {
  const cap::DesktopRect rect = capture.monitor();
  out << "  output " << o << "：" << display << "." << o << " attached=true 坐标=(" << rect.left << "," << rect.top
      << ")-(" << rect.right << "," << rect.bottom << ")\n";
  const cap::ModeSize mode = capture.mode();
  if (mode.width == 0 || mode.height == 0) return std::nullopt;
  std::optional<Candidate> best;
  for (std::uint32_t k = 0; k < kProbeAttempts; ++k) {
    const cap::AcquireOutcome outcome = capture.acquire_next_frame(kAcquireMs);
    const auto* picture = std::get_if<cap::CapturedPicture>(&outcome);
    if (!picture) continue;
    if (auto packed = cap::read_picture_bgra(*picture, out)) {
      const double share = cap::nonblack_ratio(packed->bytes, packed->row_length, picture->width, picture->height);
      out << "    第 " << k << " 帧：非黑 " << fixed_text(share * 100, 2) << "%  脏矩形累积=" << (picture->empty ? 0 : 1)
          << "  LastPresentTime=" << picture->present_time << '\n';
      if (!best || share > best->share) best = Candidate{o, std::move(*packed), picture->width, picture->height, share};
    }
    if (best && best->share > 0.5) {
      out << "    → 后续帧有内容，确认「头几帧是空帧」\n";
      break;
    }
  }
  if (!best) {
    out << "  output " << o << "：抓不到帧\n";
    return std::nullopt;
  }
  best->share = cap::nonblack_ratio(best->picture.bytes, best->picture.row_length, best->width, best->height);
  out << "  output " << o << "：" << best->width << "x" << best->height << " fmt=" << kBgraFormatNumber << " 非黑占比 "
      << fixed_text(best->share * 100, 2) << "%\n";
  return best;
}

std::string joined_nal_counts(const std::map<std::uint8_t, std::uint64_t>& counts) {
  std::string text;
  for (const auto& part : cap::next_nal_count_text(counts)) text += (text.empty() ? "" : "  ") + part;
  return text.empty() ? "（没找到起始码，可能不是 Annex-B）" : text;
}

// 60 acquisitions of 100 ms, each picture read back; time-outs are skipped,
// a lost capture ends the series.
zembrik::Status capture_throughput_test(std::uint32_t output_index, std::ostream& out) {
  auto desktop = open_desktop_output(output_index);
  if (!desktop) return desktop.failure();
  std::uint64_t frames = 0;
  const auto started = Clock::now();
  for (int attempt = 0; attempt < 60; ++attempt) {
    const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(100);
    if (std::holds_alternative<cap::FrameTimeout>(outcome)) continue;
    const auto* picture = std::get_if<cap::CapturedPicture>(&outcome);
    if (!picture) break;
    (void)cap::read_picture_bgra(*picture, out);
    ++frames;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  out << "抓帧 " << frames << " 张，用时 " << support::duration_text(elapsed) << "，平均 "
      << support::duration_text(elapsed / std::max<std::uint64_t>(frames, 1)) << "/帧（含 CPU 回读）\n";
  return {};
}

}  // namespace

zembrik::Status run_capture_probe(const SessionFacts& session, std::ostream& out) {
  out << "=== P0 ① DXGI Desktop Duplication 抓屏验证 ===\n";
  screen_reference(out);
  out << probe_session_line(session, ::getpid()) << '\n';

  auto source = cap::X11OutputSource::from_environment();
  std::optional<Candidate> chosen;
  if (source) {
    const char* display = std::getenv("DISPLAY");
    out << "\n--- adapter 0：X11 display " << display << " ---\n";
    for (std::uint32_t o = 0; o < kMaxOutputs; ++o) {
      auto capture = source.value()->open_x11_output(o);
      if (!capture) {
        if (capture.failure().kind == zembrik::ErrorKind::not_found) break;
        out << "  output " << o << ": DuplicateOutput 失败 " << error_debug_form(capture.failure()) << '\n';
        continue;
      }
      auto best = try_output(o, *capture.value(), display, out);
      if (best && (!chosen || best->share > chosen->share)) chosen = std::move(best);
    }
  } else {
    out << "\n--- adapter 0：" << source.error() << " ---\n" << "  这张卡建不了 D3D11 device，跳过\n";
  }
  if (!chosen) {
    out << "\n!! 所有显卡的所有 output 都抓不到画面\n";
    return {};
  }
  out << "\n=== 结论：选用 adapter 0 的 output " << chosen->output << "，" << chosen->width << "x" << chosen->height
      << "，非黑占比 " << fixed_text(chosen->share * 100, 2) << "% ===\n";
  if (auto saved = support::save_bmp(diagnostic_file("_proto_frame0.bmp"), chosen->width, chosen->height,
                                     chosen->picture.bytes, chosen->picture.row_length))
    out << "首帧已导出：" << saved.value().string() << '\n';
  else
    out << "写 BMP 失败：" << saved.error() << '\n';
  const std::uint32_t output = chosen->output;
  const std::uint32_t width = chosen->width;
  const std::uint32_t height = chosen->height;
  chosen.reset();
  if (auto measured = capture_throughput_test(output, out); !measured) return measured;
  return end_to_end_test(output, width, height, out);
}

zembrik::Status end_to_end_test(std::uint32_t output_index, std::uint32_t width, std::uint32_t height,
                                std::ostream& out) {
  out << "\n=== P0 ③ 端到端：抓帧 → NV12 → H.264（" << width << "x" << height << " @30fps）===\n";
  auto desktop = open_desktop_output(output_index);
  if (!desktop) return desktop.failure();
  auto encoder = enc::open_encoder(diagnostic_request(width, height), diagnostic_places(out));
  if (!encoder) {
    out << "!! 没有可用的 H.264 编码器：" << encoder.error() << '\n';
    return {};
  }
  if (auto started = encoder.value().begin_streaming(); !started) {
    out << "!! 编码器起不来：" << started.error() << '\n';
    return {};
  }
  std::map<std::uint8_t, std::uint64_t> nal_counts;
  std::vector<std::uint8_t> stream;
  std::uint64_t samples = 0;
  const auto take = [&](const std::vector<enc::Packet>& packets) {
    for (const auto& packet : packets) {
      ++samples;
      cap::count_nal_types(packet, nal_counts);
      stream.insert(stream.end(), packet.begin(), packet.end());
    }
  };
  Clock::duration capture_time{}, conversion_time{}, encoding_time{};
  std::uint64_t frames = 0;
  const auto started = Clock::now();
  for (std::int64_t attempt = 0; attempt < 60; ++attempt) {
    const auto capture_start = Clock::now();
    std::optional<cap::PackedPicture> packed;
    {
      const cap::AcquireOutcome outcome = desktop.value().capture->acquire_next_frame(kAcquireMs);
      const cap::CapturedPicture* picture = new_content(outcome);
      if (!picture || picture->width != width || picture->height != height) continue;
      packed = cap::read_picture_bgra(*picture, out);
    }
    if (!packed) continue;
    const auto conversion_start = Clock::now();
    capture_time += conversion_start - capture_start;
    auto nv12 = convert::bgra_to_nv12(convert::BgraView{packed->bytes, packed->row_length, width, height});
    if (!nv12) return nv12.failure();
    const auto encoding_start = Clock::now();
    conversion_time += encoding_start - conversion_start;
    auto packets = encoder.value().encode_nv12(nv12.value(), encoder.value().width(), attempt * kFrameTicks, kFrameTicks);
    if (!packets) {
      out << "  第 " << attempt << " 帧编码失败：" << packets.error() << "，停止\n";
      break;
    }
    take(packets.value());
    encoding_time += Clock::now() - encoding_start;
    ++frames;
  }
  if (auto rest = encoder.value().drain())
    take(rest.value());
  else
    out << "收尾失败（不影响已压出的帧）：" << rest.error() << '\n';
  const double wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (frames == 0) {
    out << "!! 没抓到有效帧，无法估算端到端性能\n";
    return {};
  }
  const auto per_frame = [frames](Clock::duration total) {
    return support::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(total) / frames);
  };
  out << "\n--- 端到端结果（" << frames << " 帧）---\n"
      << "抓帧 " << per_frame(capture_time) << "/帧  |  BGRA→NV12 " << per_frame(conversion_time) << "/帧  |  H.264 "
      << per_frame(encoding_time) << "/帧\n"
      << "单帧合计 " << per_frame(capture_time + conversion_time + encoding_time) << " → 理论上限 "
      << fixed_text(static_cast<double>(frames) / wall_seconds, 1) << " fps（实际还受网络与解码端限制）\n"
      << "压缩输出：" << samples << " 个样本，合计 " << fixed_text(static_cast<double>(stream.size()) / 1024.0, 1)
      << " KB，平均每帧 " << fixed_text(static_cast<double>(stream.size()) / static_cast<double>(frames) / 1024.0, 1)
      << " KB\n"
      << "NAL 分布：" << joined_nal_counts(nal_counts) << '\n';
  write_stream_file("_proto_out.h264", stream, out);
  return {};
}

}  // namespace quenlo::diagnose
