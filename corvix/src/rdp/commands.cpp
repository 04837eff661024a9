#include "rdp/commands.h"

#include <functional>
#include <string_view>

#include "rdp/rdp_sessions.h"
#include "rdp/setup/remote_access_scripts.h"
#include "state/tab_config.h"
#include "system/unattended.h"

namespace corvix::rdp {

namespace {

struct RdpFocus {
  std::string tabId;
};

struct RdpFullscreenCover {
  bool enable;
};

struct RdpHealTyping {
  std::string tabId;
  std::vector<std::string> codes;
};

struct RdpSetBounds {
  std::string tabId;
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

struct RdpSetOverlayHoles {
  std::string tabId;
  std::vector<std::array<std::int32_t, 4>> holes;
};

struct RdpSetVisible {
  std::string tabId;
  bool visible;
};

struct RdpStart {
  std::string tabId;
  TabConfig config;
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

struct RdpStop {
  std::string tabId;
};

}  // namespace

}  // namespace corvix::rdp

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::rdp::RdpFocus, tabId);

ZEMBRIK_RECORD(corvix::rdp::RdpFullscreenCover, enable);

ZEMBRIK_RECORD(corvix::rdp::RdpHealTyping, tabId, codes);

ZEMBRIK_RECORD(corvix::rdp::RdpSetBounds, tabId, x, y, w, h);

ZEMBRIK_RECORD(corvix::rdp::RdpSetOverlayHoles, tabId, holes);

ZEMBRIK_RECORD(corvix::rdp::RdpSetVisible, tabId, visible);

ZEMBRIK_RECORD(corvix::rdp::RdpStart, tabId, config, x, y, w, h);

ZEMBRIK_RECORD(corvix::rdp::RdpStop, tabId);

}  // namespace zembrik::record

namespace corvix::rdp {

namespace {

using bridge::CommandResult;
const std::string kNull = "null";

// The body's work; an exception that escapes it is the task's failure, told
// after the command's own words.
CommandResult guarded(std::string_view task, const std::function<CommandResult()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Error{"rdp " + std::string(task) + " task failed: " + e.what()};
  }
}

CommandResult rdp_start(RdpSessions& sessions, const RdpStart& a) {
  return guarded("start", [&] { return bridge::null_or_error(sessions.launch(a.tabId, a.config, {a.x, a.y, a.w, a.h})); });
}

CommandResult rdp_stop(RdpSessions& sessions, const RdpStop& a) {
  sessions.stop(a.tabId);
  return kNull;
}

CommandResult rdp_set_bounds(RdpSessions& sessions, const RdpSetBounds& a) {
  return guarded("set_bounds", [&]() -> CommandResult {
    sessions.set_bounds(a.tabId, {a.x, a.y, a.w, a.h});
    return kNull;
  });
}

CommandResult rdp_set_visible(RdpSessions& sessions, const RdpSetVisible& a) {
  return guarded("set_visible", [&]() -> CommandResult {
    sessions.set_visible(a.tabId, a.visible);
    return kNull;
  });
}

CommandResult rdp_set_overlay_holes(RdpSessions& sessions, const RdpSetOverlayHoles& a) {
  return guarded("set_overlay_holes", [&]() -> CommandResult {
    sessions.set_holes(a.tabId, a.holes);
    return kNull;
  });
}

CommandResult rdp_focus(RdpSessions& sessions, const RdpFocus& a) {
  return guarded("focus", [&]() -> CommandResult {
    sessions.focus(a.tabId);
    return kNull;
  });
}

CommandResult rdp_heal_typing(RdpSessions& sessions, const RdpHealTyping& a) {
  return guarded("heal_typing", [&]() -> CommandResult {
    sessions.heal_typing(a.tabId, a.codes);
    return kNull;
  });
}

CommandResult rdp_fullscreen_cover(RdpSessions& sessions, const RdpFullscreenCover& a) {
  return guarded("fullscreen_cover", [&]() -> CommandResult {
    const auto summary = sessions.fullscreen_cover(a.enable);
    if (!summary) return summary.failure();
    return bridge::to_json(summary.value());
  });
}

// Switching Remote Desktop on always answers ok: a failure is told in its log.
CommandResult win_bootstrap_remote_access() { return bridge::to_json(setup::bootstrap_remote_access()); }

// With the account gone, unattended access switches Remote Desktop on again.
CommandResult win_teardown_remote_access() {
  const auto removed = setup::teardown_remote_access();
  if (!removed) return removed.failure();
  (void)update_unattended_state([](UnattendedState& state) {
    state.done = false;
    state.last_error.clear();
    state.next_attempt_at_ms = 0;
  });
  return bridge::to_json(removed.value());
}

}  // namespace

const bridge::CommandTable& commands() {
  using bridge::Kind;
  using bridge::command;
  static const bridge::CommandTable table = {
      command<&rdp_focus, void>("rdp_focus", Kind::blocking),
      command<&rdp_fullscreen_cover, std::string>("rdp_fullscreen_cover", Kind::blocking),
      command<&rdp_heal_typing, void>("rdp_heal_typing", Kind::blocking),
      command<&rdp_set_bounds, void>("rdp_set_bounds", Kind::blocking),
      command<&rdp_set_overlay_holes, void>("rdp_set_overlay_holes", Kind::blocking),
      command<&rdp_set_visible, void>("rdp_set_visible", Kind::blocking),
      command<&rdp_start, void>("rdp_start", Kind::blocking),
      command<&rdp_stop, void>("rdp_stop", Kind::sync),
      command<&win_bootstrap_remote_access, RemoteAccessResult>("win_bootstrap_remote_access", Kind::blocking),
      command<&win_teardown_remote_access, RemoteAccessResult>("win_teardown_remote_access", Kind::blocking),
  };
  return table;
}

void on_main_window_ready(App& app, std::uint32_t x11_window) { RdpSessions::of(app).set_host_window(x11_window); }

void stop_session(App& app, const std::string& tab_id) {
  if (auto sessions = app.state<RdpSessions>()) sessions->stop(tab_id);
}

}  // namespace corvix::rdp
