#include "session/encode_sizing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "capture/number_text.h"

namespace quenlo::session {

namespace {

using cap::fixed_text;

constexpr double kInfinite = std::numeric_limits<double>::infinity();

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The shortest text that reads back as the same number: 42, 42.25.
std::string shortest_text(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::uint32_t round_down_4(std::uint32_t value) { return value / 4 * 4; }

}  // namespace

std::string size_text(PictureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

SizeChoice choose_encode_size(PictureSize desktop, const TrialEncode& trial, const LogSink& log) {
  const auto native = trial(desktop);
  if (!native) {
    log("原生 " + size_text(desktop) + " 测不了（" + native.error() + "）→ 按下一档再试");
    return {desktop, kInfinite};
  }
  const double native_ms = native.value().ms_per_frame;
  if (native.value().is_hardware) {
    log("编码器是硬件、桌面原生 " + size_text(desktop) + "（" + fixed_text(native_ms, 1) + " ms/帧）→ 保留原生分辨率");
    return {desktop, native_ms};
  }
  log("原生 " + size_text(desktop) + " 实测 " + fixed_text(native_ms, 1) + " ms/帧（30fps 预算 " +
      fixed_text(kEncodeBudgetMs, 0) + " ms）");
  if (native_ms <= kEncodeBudgetMs) return {desktop, native_ms};

  const PictureSize tiers[] = {
      {round_down_4(desktop.width * 2 / 3), round_down_4(desktop.height * 2 / 3)},
      {round_down_4(desktop.width / 2), round_down_4(desktop.height / 2)},
  };
  std::optional<SizeChoice> last_measured;
  for (const PictureSize tier : tiers) {
    const auto result = trial(tier);
    if (!result) {
      log("降档 " + size_text(tier) + " 也测不了（" + result.error() + "）");
      continue;
    }
    const double ms = result.value().ms_per_frame;
    log("降档 " + size_text(tier) + " 实测 " + fixed_text(ms, 1) + " ms/帧");
    if (ms <= kEncodeBudgetMs) return {tier, ms};
    last_measured = SizeChoice{tier, ms};
  }
  return last_measured.value_or(SizeChoice{desktop, kInfinite});
}

PictureSize scaled_encode_size(PictureSize size, std::uint32_t percent) {
  if (percent >= 100) return size;
  const auto side = [percent](std::uint32_t value) {
    const std::uint64_t scaled = std::uint64_t{percent} * value / 400 * 4;
    return scaled < 20 ? 16u : static_cast<std::uint32_t>(scaled);
  };
  return {side(size.width), side(size.height)};
}

std::optional<double> parse_forced_encode_ms(std::string_view text) {
  const auto value = parse_decimal(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

std::uint32_t choose_frame_rate(double measured_ms, std::optional<double> forced, const LogSink& log) {
  const double ms = forced.value_or(measured_ms);
  const std::string text = forced ? "验证钩子 " + shortest_text(ms) + " ms/帧"
                                  : "实测 " + fixed_text(ms, 1) + " ms/帧";
  std::uint32_t rate = kLowestFrameRate;
  if (std::isfinite(ms)) {
    const double fitting = std::floor(1000.0 / (ms + kFrameOverheadMs));
    rate = static_cast<std::uint32_t>(std::clamp(fitting, double(kLowestFrameRate), double(kHighestFrameRate)));
  }
  log("帧率自适应：" + text + " + " + fixed_text(kFrameOverheadMs, 0) + " ms 开销 → 这台机器能稳定兑现 " +
      std::to_string(rate) + " fps（上限 " + std::to_string(kHighestFrameRate) + "，下限 " +
      std::to_string(kLowestFrameRate) + "）");
  return rate;
}

std::uint32_t bitrate_for_pixels(std::uint32_t rate, PictureSize size) {
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (pixels <= kPixels1080p) return rate;
  // At most 2^32 × 2^64 / 2^21 would overflow: saturate the product first.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(rate) * pixels / kPixels1080p;
  return static_cast<std::uint32_t>(
      std::clamp<unsigned __int128>(scaled, kLowestBitrate, kHighestBitrate));
}

std::uint32_t quality_start_value(const zembrik::Result<TrialResult>& trial, std::uint32_t frame_rate,
                                  const LogSink& log) {
  const double budget = 1000.0 / frame_rate;
  if (!trial) {
    log("画质起步：画质优先实测失败（" + trial.error() + "）→ 按速度优先起步");
    return 100;
  }
  const double ms = trial.value().ms_per_frame;
  if (!std::isfinite(ms)) {
    log("画质起步：画质优先那一趟拿不到耗时 → 按速度优先起步");
    return 100;
  }
  if (ms <= 0.7 * budget) {
    log("画质起步：画质优先实测 " + fixed_text(ms, 1) + " ms/帧（每帧预算 " + fixed_text(budget, 0) +
        " ms）→ 直接从画质优先起步，不等爬坡");
    return 0;
  }
  log("画质起步：画质优先实测 " + fixed_text(ms, 1) + " ms/帧 > 预算 " + fixed_text(budget, 0) +
      " ms 的 70% → 按速度优先起步，交给 5 秒爬坡");
  return 100;
}

std::string_view quality_value_name(std::uint32_t value) {
  if (value == 0) return "画质优先";
  if (value >= 100) return "速度优先";
  return "兼顾";
}

std::string resolution_tier_line(PictureSize encode, PictureSize desktop, double ms_per_frame,
                                 std::uint32_t start_value, std::uint32_t frame_rate, bool supported) {
  const std::uint32_t predicted = frame_rate >= 30 ? 0 : frame_rate >= 21 ? 40 : 100;
  return "分辨率档位：" + size_text(encode) + "（桌面 " + size_text(desktop) + "，实测 " + fixed_text(ms_per_frame, 1) +
         " ms/帧）→ 起步画质/速度权衡 " + std::to_string(start_value) + "（" +
         std::string(quality_value_name(start_value)) + "），稳态由实测爬坡决定，启动时预估大约能到 " +
         std::to_string(predicted) + "（" + std::string(quality_value_name(predicted)) + "）" +
         (supported ? "支持运行中调画质" : "这台机器的编码器不支持这个属性，只能用它的默认");
}

std::optional<ForcedFrameTimetable> ForcedFrameTimetable::parse(std::string_view text) {
  ForcedFrameTimetable table;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto at = item.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    const auto ms = parse_decimal(item.substr(0, at));
    const auto second = parse_decimal(item.substr(at + 1));
    if (!ms || !second || *ms < 0 || *second < 0) return std::nullopt;
    table.items_.push_back({*second, *ms});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::stable_sort(table.items_.begin(), table.items_.end(),
                   [](const Item& a, const Item& b) { return a.second < b.second; });
  return table;
}

double ForcedFrameTimetable::added_ms(double seconds) const {
  double added = 0;
  for (const Item& item : items_) {
    if (item.second > seconds) break;
    added = item.ms;
  }
  return added;
}

}  // namespace quenlo::session
