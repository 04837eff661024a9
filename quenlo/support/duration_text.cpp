#include "support/duration_text.h"

#include <cstdint>

namespace quenlo::support {

std::string duration_text(std::chrono::nanoseconds duration) {
  struct Unit {
    std::int64_t nanoseconds;
    int digits;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
  const std::int64_t count = duration.count();
  const bool negative = count < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const std::string sign = negative ? "-" : "";
  for (const Unit& unit : kUnits) {
    const auto size = static_cast<std::uint64_t>(unit.nanoseconds);
    if (magnitude < size) continue;
    std::string text = sign + std::to_string(magnitude / size);
    if (const std::uint64_t rest = magnitude % size; rest != 0) {
      std::string fraction = std::to_string(rest);
      fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
      while (fraction.back() == '0') fraction.pop_back();
      text += "." + fraction;
    }
    return text + unit.name;
  }
  return sign + std::to_string(magnitude) + "ns";
}

}  // namespace quenlo::support
