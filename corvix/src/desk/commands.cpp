#include "desk/commands.h"

#include "desk/records.h"
#include "platform/process.h"
#include "desk/records.h"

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

struct DeskOpenControl {
  std::string deviceId;
  std::string room;
  std::string relay;
  std::optional<std::string> relayWss;
  std::string token;
  std::string title;
  std::optional<std::uint16_t> quality;
  std::optional<std::uint16_t> qcap;
  std::optional<DeskRect> embed;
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

ZEMBRIK_RECORD(corvix::desk::DeskOpenControl, deviceId, room, relay, relayWss, token, title, quality, qcap, embed);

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
using bridge::unbuilt;

// Phone-only features: fixed refusals.
CommandResult desk_host_open_a11y_settings() { return Error{"无障碍设置仅在 Android 端可用"}; }
CommandResult desk_host_self_test() { return Error{"屏幕共享自检仅在 Android 端可用"}; }
CommandResult desk_host_screen_sharing() { return Error{"屏幕共享仅在 Android 端可用"}; }
CommandResult desk_host_start(const DeskHostStart&) { return desk_host_screen_sharing(); }
CommandResult desk_set_orientation(const DeskSetOrientation&) { return Error{"强制横屏仅在 Android 端可用"}; }

// There is no virtual display driver on this platform.
CommandResult vdd_status() {
  VddStatus status;
  status.supported = false;
  status.elevated = platform::is_elevated();
  return record::to_text(status, record::Style::compact);
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      unbuilt<DeskClose>("desk_close", Kind::async),
      unbuilt<DeskFocus>("desk_focus", Kind::async),
      command<&desk_host_open_a11y_settings, void>("desk_host_open_a11y_settings", Kind::sync),
      command<&desk_host_self_test, void>("desk_host_self_test", Kind::sync),
      command<&desk_host_start, void>("desk_host_start", Kind::sync),
      command<&desk_host_screen_sharing, void>("desk_host_status", Kind::sync),
      command<&desk_host_screen_sharing, void>("desk_host_stop", Kind::sync),
      unbuilt("desk_list", Kind::async),
      unbuilt<DeskOpenControl>("desk_open_control", Kind::async),
      unbuilt<DeskSetBounds>("desk_set_bounds", Kind::async),
      unbuilt<DeskSetFullscreen>("desk_set_fullscreen", Kind::async),
      unbuilt<DeskSetHoles>("desk_set_holes", Kind::async),
      command<&desk_set_orientation, void>("desk_set_orientation", Kind::sync),
      unbuilt<DeskSetVisible>("desk_set_visible", Kind::async),
      unbuilt<DeskSystemAction>("desk_system_action", Kind::async),
      unbuilt("vdd_install", Kind::blocking),
      unbuilt("vdd_remove", Kind::blocking),
      command<&vdd_status, VddStatus>("vdd_status", Kind::sync),
  };
  return table;
}

}  // namespace corvix::desk
