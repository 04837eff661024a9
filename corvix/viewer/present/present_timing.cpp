#include "present/present_timing.h"

#include <algorithm>
#include <array>
#include <vector>

#include "log_targets.h"

namespace corvix::viewer {

void PresentTimeline::record(TimePoint now) {
  if (last_) {
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_).count();
    if (interval >= 1 && interval <= 1999) {
      intervals_.push_back({now, static_cast<std::uint32_t>(interval)});
      while (!intervals_.empty() && now - intervals_.front().at > kWindow) intervals_.pop_front();
    }
  }
  last_ = now;
}

std::string PresentTimeline::jitter_label(TimePoint now) const {
  std::vector<std::uint32_t> recent;
  for (const auto& interval : intervals_)
    if (now - interval.at <= kWindow) recent.push_back(interval.ms);
  if (recent.size() < 8) return {};
  std::sort(recent.begin(), recent.end());
  const std::uint32_t median = recent[(recent.size() - 1) / 2];
  const std::uint32_t peak = recent.back();
  if (median == 0) return {};
  const double ratio = static_cast<double>(peak) / median;
  const char* label = ratio <= 1.5 ? "稳" : ratio <= 3.0 ? "略抖" : "抖";
  return fixed(1000.0 / median, 0) + "fps·" + std::to_string(median) + "ms（峰 " + std::to_string(peak) + "ms·" +
         label + "）";
}

std::string duration_text(std::chrono::nanoseconds duration) {
  struct Unit {
    std::int64_t ns;
    int digits;
    const char* name;
  };
  constexpr std::array<Unit, 4> kUnits{{{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}}};
  const std::int64_t ns = std::max<std::int64_t>(0, duration.count());
  for (const Unit& unit : kUnits) {
    if (ns < unit.ns && unit.ns != 1) continue;
    std::string text = std::to_string(ns / unit.ns);
    if (const std::int64_t rest = ns % unit.ns; rest != 0) {
      std::string fraction = std::to_string(rest);
      fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
      while (fraction.back() == '0') fraction.pop_back();
      text += "." + fraction;
    }
    return text + unit.name;
  }
  return "0ns";
}

}  // namespace corvix::viewer
