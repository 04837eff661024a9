#include "diagnose/capture_chain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "capture/duplication_capture.h"
#include "capture/number_text.h"
#include "capture/picture_checks.h"
#include "capture/readback_ring.h"
#include "capture/x11_output_source.h"
#include "convert/gpu_converter.h"

namespace quenlo::diagnose {

namespace {

using cap::fixed_text;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct SampleTally {
  std::uint64_t count = 0;
  double sum = 0;
  double minimum = 1.0;
  void add(double ratio) {
    ++count;
    sum += ratio;
    minimum = std::min(minimum, ratio);
  }
};

constexpr std::uint32_t kRingWidth = 1280;
constexpr std::uint32_t kRingHeight = 720;
constexpr std::uint64_t kRingFrames = 24;

// Row y is white when bit (y mod 6) of the frame number is set, else black.
void paint_fingerprint(std::uint64_t frame, std::vector<std::uint8_t>& picture) {
  const std::size_t row = std::size_t{kRingWidth} * 4;
  for (std::uint32_t y = 0; y < kRingHeight; ++y) {
    std::uint8_t* at = picture.data() + y * row;
    if ((frame >> (y % 6)) & 1) {
      std::fill(at, at + row, 0xFF);
    } else {
      for (std::uint32_t x = 0; x < kRingWidth; ++x) {
        at[x * 4] = at[x * 4 + 1] = at[x * 4 + 2] = 0;
        at[x * 4 + 3] = 0xFF;
      }
    }
  }
}

const char* mode_title(std::uint32_t mode) {
  return mode == 0 ? "① 跨帧持有 NV12 纹理（硬件编码器 / 异步 MFT 的样子）" : "② 同帧就拷进 staging ring（软件编码器的样子）";
}
const char* mode_name(std::uint32_t mode) { return mode == 0 ? "跨帧持有纹理" : "同帧拷走"; }

}  // namespace

zembrik::Status capture_chain_test(double seconds, std::uint64_t fault_interval, bool keep_empty, std::ostream& out) {
  auto source = cap::X11OutputSource::from_environment();
  if (!source) return source.failure();
  cap::DuplicationCapture capture(*source.value(), cap::steady_heal_clock(), out,
                                  cap::DuplicationCaptureOptions{0, fault_interval, 20, keep_empty});
  if (auto built = capture.rebuild(); !built) return built;
  cap::ModeSize size = capture.mode();
  const auto started = Clock::now();
  out << "\n=== P1a 采集自愈：" << seconds << "s，桌面 " << size.width << "x" << size.height << "，"
      << (fault_interval > 0 ? "每 " + std::to_string(fault_interval) + " 次 acquire 注入一次 ACCESS_LOST"
                             : std::string("不注入故障（可在这段时间里手动切分辨率/锁屏做真实验证）"))
      << " ===\n";
  SampleTally frames, empties;
  std::uint64_t rebuilds_seen = 0;
  auto last_progress = started;
  while (seconds_since(started) < seconds) {
    auto acquired = capture.acquire(100);
    if (!acquired) {
      out << "!! 采集链路判定为不可用：0x00000000 " << acquired.error() << " → 停止\n";
      break;
    }
    if (acquired.value()) {
      const cap::CapturedPicture& picture = *acquired.value();
      if (!(capture.mode() == size)) {
        out << "  桌面尺寸变化 " << size.width << "x" << size.height << " → " << capture.mode().width << "x"
            << capture.mode().height << '\n';
        size = capture.mode();
      }
      const std::uint64_t taken = frames.count + empties.count;
      if (taken == 0 || capture.stats().valid_frames % 20 == 0 || (picture.empty && empties.count < 12)) {
        if (auto packed = cap::read_picture_bgra(picture, out)) {
          const double ratio = cap::nonblack_ratio(packed->bytes, packed->row_length, picture.width, picture.height);
          if (picture.empty) {
            empties.add(ratio);
            char line[160];
            std::snprintf(line, sizeof line, "    空帧 #%llu @%6.0fms 非黑 %6.2f%%  LastPresentTime=%lld\n",
                          static_cast<unsigned long long>(empties.count), ms_since(started), ratio * 100,
                          static_cast<long long>(picture.present_time));
            out << line;
          } else {
            frames.add(ratio);
          }
        }
        if (frames.count + empties.count == 1)
          out << "  → 首帧：开始后 " << fixed_text(ms_since(started), 1) << " ms（期间丢掉 " << capture.stats().empty_frames
              << " 个空帧）\n";
      }
    }
    if (capture.stats().rebuilds_ok > rebuilds_seen) {
      rebuilds_seen = capture.stats().rebuilds_ok;
      out << "  [" << fixed_text(seconds_since(started), 1, 5) << "s] 第 " << rebuilds_seen << " 次重建完成（累计空帧 "
          << capture.stats().empty_frames << "）\n";
    }
    if (seconds_since(last_progress) >= 5) {
      const cap::HealStats& s = capture.stats();
      out << "  [" << fixed_text(seconds_since(started), 1, 5) << "s] 帧 " << s.valid_frames << " / 空帧 "
          << s.empty_frames << " / 超时 " << s.timeouts << " / 重建 " << s.rebuilds_ok << '\n';
      last_progress = Clock::now();
    }
  }
  capture.print_heal_stats(seconds_since(started));
  if (frames.count > 0)
    out << "  回读采样 " << frames.count << " 帧：平均非黑 "
        << fixed_text(frames.sum / static_cast<double>(frames.count) * 100, 2) << "%，最低 "
        << fixed_text(frames.minimum * 100, 2) << "%\n";
  if (empties.count > 0)
    out << "  回读采样 " << empties.count << " 个空帧：平均非黑 "
        << fixed_text(empties.sum / static_cast<double>(empties.count) * 100, 2) << "%，最低 "
        << fixed_text(empties.minimum * 100, 2) << "%\n";
  return {};
}

std::uint64_t min_matching_value(const std::vector<RingTrial>& rows, std::uint32_t mode, std::uint64_t latency,
                                 std::uint64_t start) {
  std::uint64_t best = start;
  for (const RingTrial& row : rows)
    if (row.mode == mode && row.latency == latency && row.correct == row.total) best = std::min(best, row.depth);
  return best;
}

zembrik::Status nv12_ring_test(std::ostream& out) {
  out << "\n=== NV12 ring：延迟 K 帧取结果要几份缓冲？（" << kRingWidth << "x" << kRingHeight << "，" << kRingFrames
      << " 帧指纹）===\n"
      << "  帧号编在行纹理里：第 y 行亮度 = 帧号第 (y%6) 位 → 读回来能反解是哪一帧\n";
  std::vector<std::uint8_t> source(std::size_t{kRingWidth} * kRingHeight * 4);
  const std::size_t luma_bytes = std::size_t{kRingWidth} * kRingHeight;
  std::vector<RingTrial> rows;
  for (std::uint32_t mode = 0; mode < 2; ++mode) {
    out << "\n  ── " << mode_title(mode) << " ──\n";
    for (std::uint64_t k = 0; k <= 3; ++k)
      for (std::uint64_t depth = 1; depth <= k + 2; ++depth) {
        auto converter = convert::GpuConverter::create({kRingWidth, kRingHeight, kRingWidth, kRingHeight}, 30,
                                                       depth, out);
        if (!converter) {
          out << "  ring " << depth << " 份建不起来：" << converter.error() << '\n';
          continue;
        }
        std::optional<cap::ReadbackRing> ring;
        if (mode == 1) {
          auto made = cap::ReadbackRing::create(kRingWidth, kRingHeight, cap::RingFormat::nv12, k + 1);
          if (!made) return made.failure();
          ring.emplace(std::move(made.value()));
        }
        RingTrial trial{mode, k, depth, 0, kRingFrames - k, 0};
        std::uint64_t other = 0;
        std::vector<std::size_t> slots;
        for (std::uint64_t i = 0; i < kRingFrames; ++i) {
          paint_fingerprint(i, source);
          auto slot = converter.value()->convert_slot({source, std::size_t{kRingWidth} * 4, kRingWidth, kRingHeight});
          if (!slot) return slot.failure();
          slots.push_back(slot.value());
          std::optional<std::uint8_t> decoded;
          if (mode == 1) {
            ring->submit(converter.value()->output(slot.value()), kRingWidth);
            if (i >= k)
              if (auto read = ring->map_oldest())
                decoded = cap::decode_frame_tag(std::span(read->bytes).first(std::min(luma_bytes, read->bytes.size())));
          } else if (i >= k) {
            auto read = converter.value()->read_back(slots[i - k]);
            if (!read) return read.failure();
            decoded = cap::decode_frame_tag(std::span(read.value()).first(std::min(luma_bytes, read.value().size())));
          }
          if (!decoded) continue;
          if (*decoded == i - k)
            ++trial.correct;
          else if (*decoded == i)
            ++trial.later;
          else
            ++other;
        }
        rows.push_back(trial);
        out << "    延迟 " << k << " 帧 / dst " << depth << " 份：正确 " << trial.correct << "/" << trial.total
            << "  读到后一帧 " << trial.later << " 次  其他错位 " << other << " 次 → "
            << (trial.correct == trial.total ? "✓ 内容对" : "✗ 被后来的帧覆盖了") << '\n';
      }
  }
  out << "\n[结论]\n";
  for (std::uint32_t mode = 0; mode < 2; ++mode)
    for (std::uint64_t k = 0; k <= 3; ++k) {
      const bool any = std::any_of(rows.begin(), rows.end(), [&](const RingTrial& row) {
        return row.mode == mode && row.latency == k && row.correct == row.total;
      });
      if (any)
        out << "  " << mode_name(mode) << " 延迟 " << k << " 帧 → 最少 " << min_matching_value(rows, mode, k, k + 2)
            << " 份 dst\n";
      else
        out << "  " << mode_name(mode) << " 延迟 " << k << " 帧 → 试到最大份数仍不正确（需要查）\n";
    }
  out << "  → 跨帧持有：延迟 K 帧就要 K+1 份（GPU 命令流有序救不了你，覆盖是发生在取结果之前）；\n"
      << "  → 同帧拷走：dst 开 1 份就够 —— 拷贝在下一帧 blt 之前就已经排进命令流了。要开的是**回读用的 staging** ring（份数按延迟给）。\n";
  return {};
}

}  // namespace quenlo::diagnose
