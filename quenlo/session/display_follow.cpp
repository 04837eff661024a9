#include "session/display_follow.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "platform/files.h"
#include "session/switch_text.h"
#include "support/settings_file.h"

namespace quenlo::session {

namespace {

const char kFollowOffMessage[] = "分辨率跟随已关闭（_proto_display_follow_off.txt=1）— 桌面分辨率一个像素都不动";

bool has(const std::vector<PictureSize>& modes, PictureSize size) {
  return std::find(modes.begin(), modes.end(), size) != modes.end();
}

}  // namespace

DisplayFollow::DisplayFollow(std::filesystem::path folder, DisplayModes& display)
    : folder_(std::move(folder)), display_(display) {}

std::optional<std::string> DisplayFollow::read_text(std::string_view name) const {
  auto read = platform::read_file_capped(folder_ / name, support::kSettingsFileLimit);
  if (!read || read.value().too_large || !zembrik::is_utf8(read.value().bytes)) return std::nullopt;
  return std::move(read.value().bytes);
}

ExplicitPick DisplayFollow::read_pick() const { return parse_explicit_pick(read_text(kDisplayPickName)); }

bool DisplayFollow::follow_off() const {
  const auto text = read_text(kDisplayFollowOffName);
  if (!text) return false;
  const std::string value = lower_ascii(zembrik::trim_white_space(*text));
  return value == "1" || value == "on" || value == "true";
}

PictureSize DisplayFollow::native_mode(PictureSize current) {
  std::lock_guard guard(lock_);
  if (!native_) {
    const auto orig = read_text(kDisplayOrigName);
    native_ = orig ? parse_mode_text(*orig).value_or(current) : current;
  }
  return *native_;
}

std::variant<DisplayFacts, FollowFailed> DisplayFollow::facts() {
  auto current = display_.current();
  if (!current) return FollowFailed{"读不到当前显示模式（EnumDisplaySettings 失败）"};
  auto modes = display_.modes();
  if (modes.empty()) return FollowFailed{"枚举不到任何可用显示模式"};
  const PictureSize native = native_mode(current.value());
  const auto orig = read_text(kDisplayOrigName);
  return DisplayFacts{current.value(), native, std::move(modes), orig ? parse_mode_text(*orig) : std::nullopt,
                      read_pick()};
}

FollowOutcome DisplayFollow::apply_display_target(PictureSize area) {
  if (follow_off() && std::holds_alternative<PickNone>(read_pick())) return FollowKeep{kFollowOffMessage};
  auto known = facts();
  if (auto* failed = std::get_if<FollowFailed>(&known)) return *failed;
  const DisplayFacts& f = std::get<DisplayFacts>(known);
  const DisplayDecision decision = decide_display_target(f, area);
  if (const auto* keep = std::get_if<DisplayKeep>(&decision)) return FollowKeep{keep->message};
  if (const auto* to = std::get_if<DisplaySwitch>(&decision)) {
    if (!has(f.modes, to->size)) return FollowFailed{"目标模式在本机已不可用"};
    // The native mode is on record before the desktop leaves it, so that a
    // process that dies while switched can still put it back.
    if (f.current == f.native && !f.orig_file) {
      if (auto written = platform::write_file_atomic(folder_ / kDisplayOrigName, mode_text(f.native)); !written)
        return FollowFailed{"写入 " + std::string(kDisplayOrigName) + " 失败: " + written.error()};
    }
    if (auto changed = display_.change(to->size); !changed) return FollowFailed{changed.error()};
    std::lock_guard guard(lock_);
    applied_ = to->size;
    return FollowSwitched{f.current, to->size};
  }
  const auto& restore = std::get<DisplayRestore>(decision);
  if (f.current == restore.size) return FollowKeep{"已经就是基准模式"};
  if (!has(f.modes, restore.size)) return FollowFailed{"基准模式在本机已不可用"};
  if (auto changed = display_.change(restore.size); !changed) return FollowFailed{changed.error()};
  if (restore.size == f.native) {
    std::error_code ignored;
    std::filesystem::remove(folder_ / kDisplayOrigName, ignored);
  }
  std::lock_guard guard(lock_);
  applied_.reset();
  return FollowRestored{f.current, restore.size, restore.note};
}

FollowOutcome DisplayFollow::follow_before_start() {
  const ExplicitPick pick = read_pick();
  if (follow_off() && std::holds_alternative<PickNone>(pick)) return FollowKeep{kFollowOffMessage};
  const auto want = read_text(kDisplayWantName);
  if (const auto area = want ? parse_mode_text(*want) : std::nullopt) return apply_display_target(*area);
  if (!std::holds_alternative<PickNone>(pick)) return apply_display_target({0, 0});
  return FollowKeep{"没有待兑现的显示区目标（第一次连接不做跟随后生效）"};
}

void DisplayFollow::record_display_want(PictureSize area) {
  {
    std::lock_guard guard(lock_);
    if (recorded_want_ == area) return;
    recorded_want_ = area;
  }
  (void)platform::write_file_atomic(folder_ / kDisplayWantName, mode_text(area));
}

AreaOutcome DisplayFollow::note_display_area(PictureSize area) {
  if (follow_off() && std::holds_alternative<PickNone>(read_pick())) return FollowKeep{kFollowOffMessage};
  auto known = facts();
  if (auto* failed = std::get_if<FollowFailed>(&known)) return *failed;
  const DisplayDecision decision = decide_display_target(std::get<DisplayFacts>(known), area);
  if (const auto* keep = std::get_if<DisplayKeep>(&decision)) return FollowKeep{keep->message};
  record_display_want(area);
  if (const auto* to = std::get_if<DisplaySwitch>(&decision)) return AreaSwitchNext{to->size};
  return AreaRestoreNext{std::get<DisplayRestore>(decision).size};
}

std::optional<std::string> DisplayFollow::restore_display_mode() {
  auto current = display_.current();
  if (!current) return std::nullopt;
  PictureSize native;
  {
    std::lock_guard guard(lock_);
    if (!native_ || !applied_ || *applied_ != current.value()) return std::nullopt;
    native = *native_;
  }
  if (current.value() == native) return std::nullopt;
  if (!has(display_.modes(), native))
    return "基准模式 " + mode_message_text(native) + " 已不可用，桌面留在 " + mode_message_text(current.value());
  if (auto changed = display_.change(native); !changed)
    return "还原桌面分辨率失败（留在 " + mode_message_text(current.value()) + "）：" + changed.error();
  std::error_code ignored;
  std::filesystem::remove(folder_ / kDisplayOrigName, ignored);
  std::lock_guard guard(lock_);
  applied_.reset();
  return "桌面分辨率 " + mode_message_text(current.value()) + " 还回基准 " + mode_message_text(native);
}

zembrik::Result<std::string> DisplayFollow::apply_explicit_resolution(std::uint32_t width, std::uint32_t height) {
  const auto modes = display_.modes();
  const std::string text = width == 0 && height == 0 ? "native" : mode_text({width, height});
  const ExplicitPick pick = parse_explicit_pick(text);
  if (const auto* size = std::get_if<PictureSize>(&pick); size && !has(modes, *size))
    return zembrik::Error{"所选 " + mode_message_text(*size) + " 不在本机模式表里"};
  if (std::holds_alternative<PickInvalid>(pick)) return zembrik::Error{"帧里的宽高不合法"};
  if (auto written = platform::write_file_atomic(folder_ / kDisplayPickName, text); !written)
    return zembrik::Error{"写入 " + std::string(kDisplayPickName) + " 失败: " + written.error()};
  return "控制端显式选择分辨率：" + text + "（下次连接开工前兑现）";
}

}  // namespace quenlo::session
