#include "desk/commands.h"

#include "base/log.h"
#include "core/event_names.h"
#include "desk/records.h"
#include "desk/vdd.h"
#include "desk/viewer_launch.h"
#include "desk/viewer_registry.h"
#include "platform/process.h"

namespace corvix::desk {

namespace {

struct DeskClose {
  std::string deviceId;
  std::string room;
};

struct DeskFocus {
  std::string deviceId;
  std::string room;
};

struct DeskHostStart {
  std::string relayHost;
  std::uint16_t relayPort;
  std::string room;
  std::string token;
};


struct DeskSetBounds {
  std::string deviceId;
  std::string room;
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

struct DeskSetFullscreen {
  std::string deviceId;
  std::string room;
  bool on;
};

struct DeskSetHoles {
  std::string deviceId;
  std::string room;
  DeskRect bounds;
  std::vector<std::array<std::int32_t, 4>> holes;
};

struct DeskSetOrientation {
  std::string orientation;
};

struct DeskSetVisible {
  std::string deviceId;
  std::string room;
  bool visible;
};

struct DeskSystemAction {
  std::string deviceId;
  std::string room;
  std::uint8_t action;
};

}  // namespace

}  // namespace corvix::desk

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::desk::DeskClose, deviceId, room);

ZEMBRIK_RECORD(corvix::desk::DeskFocus, deviceId, room);

ZEMBRIK_RECORD(corvix::desk::DeskHostStart, relayHost, relayPort, room, token);

ZEMBRIK_RECORD(corvix::desk::OpenControl, deviceId, room, relay, relayWss, token, title, quality, qcap, embed);

ZEMBRIK_RECORD(corvix::desk::DeskSetBounds, deviceId, room, x, y, w, h);

ZEMBRIK_RECORD(corvix::desk::DeskSetFullscreen, deviceId, room, on);

ZEMBRIK_RECORD(corvix::desk::DeskSetHoles, deviceId, room, bounds, holes);

ZEMBRIK_RECORD(corvix::desk::DeskSetOrientation, orientation);

ZEMBRIK_RECORD(corvix::desk::DeskSetVisible, deviceId, room, visible);

ZEMBRIK_RECORD(corvix::desk::DeskSystemAction, deviceId, room, action);

}  // namespace zembrik::record

namespace corvix::desk {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;

// Phone-only features: fixed refusals.
CommandResult desk_host_open_a11y_settings() { return Error{"无障碍设置仅在 Android 端可用"}; }
CommandResult desk_host_self_test() { return Error{"屏幕共享自检仅在 Android 端可用"}; }
CommandResult desk_host_screen_sharing() { return Error{"屏幕共享仅在 Android 端可用"}; }
CommandResult desk_host_start(const DeskHostStart&) { return desk_host_screen_sharing(); }
CommandResult desk_set_orientation(const DeskSetOrientation&) { return Error{"强制横屏仅在 Android 端可用"}; }

CommandResult vdd_status() { return record::to_text(vdd_status_here(), record::Style::compact); }
CommandResult vdd_install() { return vdd_install_driver().failure(); }
CommandResult vdd_remove() { return vdd_remove_driver().failure(); }

const std::string kNull = "null";

CommandResult answer(const Status& status) { return bridge::null_or_error(status); }

CommandResult answer(const Result<bool>& result) {
  if (!result) return result.failure();
  return result.value() ? std::string("true") : std::string("false");
}

std::string key_of(const std::string& device_id, const std::string& room) { return viewer_key(device_id, room); }

CommandResult desk_open_control(ViewerRegistry& viewers, const OpenControl& a) { return answer(viewers.open_control(a)); }

CommandResult desk_supported(ViewerRegistry& viewers) {
  const Status available = viewers.display_available();
  return bridge::to_json(DeskSupport{available.ok(), available ? std::string() : available.error()});
}

CommandResult desk_list(ViewerRegistry& viewers) {
  const auto entries = viewers.list();
  if (!entries) return entries.failure();
  return bridge::to_json(entries.value());
}

CommandResult desk_close(ViewerRegistry& viewers, const DeskClose& a) {
  return answer(Result<bool>(viewers.end_viewer(key_of(a.deviceId, a.room))));
}

CommandResult desk_focus(ViewerRegistry& viewers, const DeskFocus& a) {
  return answer(viewers.focus(key_of(a.deviceId, a.room)));
}

CommandResult desk_set_bounds(ViewerRegistry& viewers, const DeskSetBounds& a) {
  return answer(viewers.set_bounds(key_of(a.deviceId, a.room), {a.x, a.y, a.w, a.h}));
}

CommandResult desk_set_visible(ViewerRegistry& viewers, const DeskSetVisible& a) {
  return answer(viewers.set_visible(key_of(a.deviceId, a.room), a.visible));
}

CommandResult desk_set_holes(ViewerRegistry& viewers, const DeskSetHoles& a) {
  std::vector<DeskRect> holes;
  holes.reserve(a.holes.size());
  for (const auto& [x, y, w, h] : a.holes) holes.push_back({x, y, w, h});
  return answer(viewers.set_holes(key_of(a.deviceId, a.room), a.bounds, holes));
}

CommandResult desk_set_fullscreen(ViewerRegistry& viewers, const DeskSetFullscreen& a) {
  return answer(viewers.set_fullscreen(key_of(a.deviceId, a.room), a.on));
}

CommandResult desk_system_action(ViewerRegistry& viewers, const DeskSystemAction& a) {
  return answer(viewers.system_action(key_of(a.deviceId, a.room), a.action));
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&desk_close, bool>("desk_close", Kind::blocking),
      command<&desk_focus, bool>("desk_focus", Kind::blocking),
      command<&desk_host_open_a11y_settings, void>("desk_host_open_a11y_settings", Kind::sync),
      command<&desk_host_self_test, void>("desk_host_self_test", Kind::sync),
      command<&desk_host_start, void>("desk_host_start", Kind::sync),
      command<&desk_host_screen_sharing, void>("desk_host_status", Kind::sync),
      command<&desk_host_screen_sharing, void>("desk_host_stop", Kind::sync),
      command<&desk_list, std::vector<ViewerListEntry>>("desk_list", Kind::blocking),
      command<&desk_open_control, void>("desk_open_control", Kind::blocking),
      command<&desk_set_bounds, void>("desk_set_bounds", Kind::blocking),
      command<&desk_set_fullscreen, bool>("desk_set_fullscreen", Kind::blocking),
      command<&desk_set_holes, void>("desk_set_holes", Kind::blocking),
      command<&desk_set_orientation, void>("desk_set_orientation", Kind::sync),
      command<&desk_set_visible, void>("desk_set_visible", Kind::blocking),
      command<&desk_supported, DeskSupport>("desk_supported", Kind::blocking),
      command<&desk_system_action, bool>("desk_system_action", Kind::blocking),
      command<&vdd_install, std::string>("vdd_install", Kind::blocking),
      command<&vdd_remove, std::string>("vdd_remove", Kind::blocking),
      command<&vdd_status, VddStatus>("vdd_status", Kind::sync),
  };
  return table;
}

void on_main_window_ready(App& app, std::uint32_t x11_window) {
  ViewerRegistry::of(app).set_main_window(x11_window);
  log::info("corvix_lib::desk", "[desk] 已挂上退出全屏消息钩子（Esc 可直接退出自研桌面全屏）");
}

void on_main_window_message(App& app, std::uint32_t message) {
  if (message == kMessageExitFullscreen) app.emit(events::kDeskExitFullscreen, record::Json());
}

}  // namespace corvix::desk
