#include "capture/readback_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "capture/number_text.h"

namespace quenlo::cap {

namespace {

using Clock = std::chrono::steady_clock;

// The slots together take at most 2 GiB.
constexpr std::uint64_t kLargestRing = std::uint64_t{2} << 30;
constexpr std::uint64_t kSampleStepBytes = 4093 * 4;

double milliseconds_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

zembrik::Result<ReadbackRing> ReadbackRing::create(std::uint32_t width, std::uint32_t height, RingFormat format,
                                                   std::uint64_t depth) {
  if (depth == 0) return zembrik::Error{"缓冲至少 1 份"};
  const std::uint64_t rows = format == RingFormat::nv12 ? std::uint64_t{height} * 3 / 2 : height;
  const std::uint64_t row_bytes = format == RingFormat::nv12 ? width : std::uint64_t{width} * 4;
  const std::uint64_t picture = rows * row_bytes;
  if (picture != 0 && depth > kLargestRing / picture)
    return zembrik::Error{"缓冲 " + std::to_string(depth) + " 份 × " + std::to_string(picture) + " 字节超出上限"};
  return ReadbackRing(depth, rows, row_bytes);
}

ReadbackRing::ReadbackRing(std::uint64_t depth, std::uint64_t rows, std::uint64_t row_bytes)
    : depth_(depth), rows_(rows), row_bytes_(row_bytes), memory_(depth * rows * row_bytes) {}

std::span<std::uint8_t> ReadbackRing::slot(std::uint64_t number) {
  const std::uint64_t size = rows_ * row_bytes_;
  return std::span<std::uint8_t>(memory_).subspan((number % depth_) * size, size);
}

std::uint64_t ReadbackRing::submit(std::span<const std::uint8_t> source, std::uint64_t source_pitch) {
  const auto started = Clock::now();
  const std::uint64_t n = next_number_;
  std::span<std::uint8_t> target = slot(n);
  for (std::uint64_t row = 0; row < rows_; ++row) {
    const std::uint64_t from = row * source_pitch;
    const std::uint64_t take = from < source.size() ? std::min<std::uint64_t>(row_bytes_, source.size() - from) : 0;
    std::uint8_t* to = target.data() + row * row_bytes_;
    if (take) std::memcpy(to, source.data() + from, take);
    std::memset(to + take, 0, row_bytes_ - take);
  }
  submit_ms_ += milliseconds_since(started);
  ++submits_;
  next_number_ = n + 1;
  pending_.push_back(n);
  return n;
}

std::optional<std::uint64_t> ReadbackRing::oldest_ready(Clock::time_point started) {
  if (pending_.empty() || pending_.size() < depth_) return std::nullopt;
  gpu_wait_ms_ += milliseconds_since(started);
  return pending_.front();
}

void ReadbackRing::finish_read(Clock::time_point started) {
  read_ms_ += milliseconds_since(started);
  ++reads_;
  pending_.pop_front();
}

std::optional<RingReadout> ReadbackRing::map_oldest() {
  const auto started = Clock::now();
  const auto n = oldest_ready(started);
  if (!n) return std::nullopt;
  const std::span<std::uint8_t> mapped = slot(*n);
  RingReadout readout{*n, std::vector<std::uint8_t>(mapped.begin(), mapped.end())};
  finish_read(started);
  return readout;
}

std::optional<RingSample> ReadbackRing::read_oldest() {
  const auto started = Clock::now();
  const auto n = oldest_ready(started);
  if (!n) return std::nullopt;
  const std::span<std::uint8_t> mapped = slot(*n);
  RingSample sample{*n, 0};
  for (std::uint64_t at = 0; at + 4 <= mapped.size(); at += kSampleStepBytes)
    if (mapped[at] || mapped[at + 1] || mapped[at + 2]) ++sample.nonblack_samples;
  finish_read(started);
  return sample;
}

std::string ReadbackRing::report_waits(std::uint64_t frames, double seconds) const {
  const double f = static_cast<double>(std::max<std::uint64_t>(frames, 1));
  const double per_frame = (read_ms_ + submit_ms_) / f;
  std::string text = "  缓冲 " + std::to_string(depth_) + " 份（延迟 " + std::to_string(depth_ - 1) + " 帧）：取到 " +
                     std::to_string(frames) + " 帧，" + fixed_text(static_cast<double>(frames) / std::max(seconds, 0.001), 1) +
                     " fps\n";
  text += "      等 GPU " + fixed_text(gpu_wait_ms_ / f, 2) + " + 消费数据 " + fixed_text((read_ms_ - gpu_wait_ms_) / f, 2) +
          " + 拷贝入队 " + fixed_text(submit_ms_ / f, 2) + " = " + fixed_text(per_frame, 2) + " ms/帧\n";
  text += "      DO_NOT_WAIT 未就绪 " + std::to_string(waits_) + " / " + std::to_string(reads_) + " 次（" +
          fixed_text(static_cast<double>(waits_) / static_cast<double>(std::max<std::uint64_t>(reads_, 1)) * 100, 1) +
          "%）→ " + (waits_ == 0 ? "每次都没等" : "有等待，缓冲还不够深") + "\n";
  text += "      单帧 CPU 上限 " + fixed_text(1000 / std::max(per_frame, 0.001), 0) + " fps\n";
  return text;
}

void append_index_columns(std::uint64_t a, std::uint64_t b, std::string& text) {
  for (std::uint64_t i = a; i < b; ++i) text += (i < 10 ? "0" : "") + std::to_string(i);
}

std::vector<std::string> next_nal_count_text(const std::map<std::uint8_t, std::uint64_t>& counts) {
  std::vector<std::string> items;
  for (const auto& [type, count] : counts) {
    const char* name = "其他";
    switch (type) {
      case 1: name = "非 IDR 片"; break;
      case 5: name = "IDR"; break;
      case 6: name = "SEI"; break;
      case 7: name = "SPS"; break;
      case 8: name = "PPS"; break;
      default: break;
    }
    items.push_back(std::to_string(count) + "=" + name + "(type " + std::to_string(type) + ")");
  }
  return items;
}

}  // namespace quenlo::cap
