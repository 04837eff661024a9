#include "session/display_decision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/unicode_text.h"
#include "support/decimal.h"

namespace quenlo::session {

namespace {

double area_of(PictureSize size) { return double(size.width) * double(size.height); }

// |w / h − R| / R; infinite for a height of 0.
double ratio_error(PictureSize size, double target) {
  if (size.height == 0) return std::numeric_limits<double>::infinity();
  return std::abs(double(size.width) / double(size.height) - target) / target;
}

bool contains(const std::vector<PictureSize>& modes, PictureSize size) {
  return std::find(modes.begin(), modes.end(), size) != modes.end();
}

}  // namespace

std::optional<PictureSize> parse_mode_text(std::string_view text) {
  text = zembrik::trim_white_space(text);
  const auto split = text.find_first_of("xX");
  if (split == std::string_view::npos) return std::nullopt;
  const auto width = support::parse_u32(zembrik::trim_white_space(text.substr(0, split)));
  const auto height = support::parse_u32(zembrik::trim_white_space(text.substr(split + 1)));
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return PictureSize{*width, *height};
}

std::string mode_text(PictureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }
std::string mode_message_text(PictureSize size) {
  return std::to_string(size.width) + "×" + std::to_string(size.height);
}

ExplicitPick parse_explicit_pick(const std::optional<std::string>& text) {
  if (!text) return PickNone{};
  const std::string_view trimmed = zembrik::trim_white_space(*text);
  std::string lower(trimmed);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (trimmed.empty() || lower == "native") return PickNone{};
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at < trimmed.size();) {
    const bool times = trimmed.compare(at, 2, "\xc3\x97") == 0;  // U+00D7
    if (times || trimmed[at] == 'x' || trimmed[at] == 'X' || trimmed[at] == '*') {
      parts.push_back(trimmed.substr(start, at - start));
      at += times ? 2 : 1;
      start = at;
    } else {
      ++at;
    }
  }
  parts.push_back(trimmed.substr(start));
  if (parts.size() != 2) return PickInvalid{};
  const auto width = support::parse_unsigned(zembrik::trim_white_space(parts[0]), 65535);
  const auto height = support::parse_unsigned(zembrik::trim_white_space(parts[1]), 65535);
  if (!width || !height || *width == 0 || *height == 0) return PickInvalid{};
  return PictureSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

std::string explicit_pick_text(const ExplicitPick& pick) {
  if (const auto* size = std::get_if<PictureSize>(&pick)) return mode_text(*size);
  return std::holds_alternative<PickNone>(pick) ? "native" : "invalid";
}

DisplayDecision decide_display_target(const DisplayFacts& facts, PictureSize area) {
  const PictureSize current = facts.current;
  if (const auto* size = std::get_if<PictureSize>(&facts.pick)) {
    if (current == *size) return DisplayKeep{"（已按显式选择停在该分辨率）"};
    if (contains(facts.modes, *size)) return DisplaySwitch{*size};
    return DisplayKeep{"（显式选择的分辨率不在本机模式表里，桌面保持原生）"};
  }
  if (std::holds_alternative<PickInvalid>(facts.pick)) return DisplayKeep{"（显式选择的分辨率写法不对，桌面保持原生）"};

  if (facts.orig_file && *facts.orig_file != current && area_of(*facts.orig_file) > 1.2 * area_of(current))
    return DisplayRestore{*facts.orig_file, "（跟随显示区曾把桌面降到低分辨率，已还回原生模式）"};
  if (current == facts.native) return DisplayKeep{"（当前是原生显示模式，跟随不为消黑边改动桌面）"};
  if (current.width == 0 || current.height == 0 || area.width == 0 || area.height == 0)
    return DisplayKeep{"参数不全，不动"};
  const double target = double(area.width) / double(area.height);
  const double current_error = ratio_error(current, target);
  if (current_error <= 0.02) return DisplayKeep{"当前比例已经够贴"};

  const double current_area = area_of(current);
  std::optional<PictureSize> best;
  double best_error = 0;
  double best_gap = 0;
  for (const PictureSize mode : facts.modes) {
    if (area_of(mode) < 0.95 * current_area) continue;
    const double error = ratio_error(mode, target);
    const double gap = std::abs(area_of(mode) - current_area);
    if (!best || error < best_error || (error == best_error && gap < best_gap)) {
      best = mode;
      best_error = error;
      best_gap = gap;
    }
  }
  if (best && (best_error <= 0.02 || (best_error <= 0.15 && best_error <= 0.5 * current_error)))
    return DisplaySwitch{*best};
  if (ratio_error(facts.native, target) <= current_error) return DisplayRestore{facts.native, "（凑不出更贴合的比例）"};
  return DisplayKeep{"面板上凑不出更贴合的比例，保持现状"};
}

}  // namespace quenlo::session
