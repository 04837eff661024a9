// corvix: the desktop program. Without arguments it opens its window;
// `corvix --serve [--port N]` serves the same front end and commands on
// 127.0.0.1 for browser tests, as does a start without a display;
// `corvix --desk-view RELAY ROOM ...` is a standalone remote-desktop viewer.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "bridge/assets.h"
#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "core/desk_view_args.h"
#include "host/areas/on_demand.h"
#include "host/desktop/desktop_entry.h"
#include "host/serve/serve_host.h"
#include "core/instance.h"
#include "core/launch_args.h"
#include "base/log.h"
#include "core/base.h"
#include "core/log_sink.h"
#include "platform/library.h"
#include "platform/system_info.h"
#include "viewer/viewer_entry.h"

namespace {

// Threads share this many malloc arenas instead of making one each: a new
// arena maps and trims 64 MiB, and with threads running every such change
// of the address space interrupts the other cores.
constexpr int kMallocArenas = 4;

// How long the program's tasks get to finish once a host has ended.
constexpr std::chrono::seconds kShutdownLimit{5};

// The program ends within kShutdownLimit even when a task is stuck in a
// system call that never returns.
int finish(corvix::App& app, int code) {
  if (app.join_for(kShutdownLimit)) return code;
  corvix::log::warn("corvix_lib", "[quit] tasks still running after the shutdown limit; ending now");
  std::fflush(nullptr);
  std::_Exit(code);
}

// Whether a display is named; without one there is no window to open.
bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  corvix::open_log_sink();
  corvix::log::info("corvix_lib", "[osgate] 当前系统：" + platform::os_description());
  if (auto viewer = corvix::parse_viewer_args(args)) {
    const auto& areas = corvix::host::areas();
    if (!areas) {
      corvix::log::error("corvix_lib", "[desk-view] 启动失败：" + areas.error());
      return 1;
    }
    viewer->service_host = areas.value()->service_host();
    corvix::log::info("corvix_lib::desk_view", "[desk-view] 独立观看器启动 room=" + viewer->room + " relay=" + viewer->relay);
    const auto dir = platform::executable_dir();
    auto entry = dir ? platform::load_module_symbol(dir.value() / corvix::viewer::kViewerModule,
                                                    corvix::viewer::kViewerEntry)
                     : platform::Result<void*>(dir.failure());
    if (!entry) {
      corvix::log::error("corvix_lib", "[desk-view] 启动失败：" + entry.error());
      return 1;
    }
    return reinterpret_cast<corvix::viewer::ViewerEntry>(entry.value())(*viewer);
  }
  const auto launch = corvix::parse_launch_args(args);
  if (!launch) {
    std::fprintf(stderr, "corvix: %s\nusage: corvix [--serve [--port N]]\n", launch.error().c_str());
    return 2;
  }
  corvix::App app;
  corvix::bridge::Dispatcher dispatcher(app, corvix::program_commands());
  // The first call starts loading the areas module, which most calls after it need.
  auto handler = [&app, &dispatcher](corvix::bridge::Call call) {
    corvix::host::load_areas_soon(app);
    dispatcher.dispatch(std::move(call));
  };
  const auto& assets = corvix::bridge::builtin_assets();
  const bool serve = launch.value().serve || !display_named();
  if (!launch.value().serve && serve)
    corvix::log::warn("corvix::host", "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): serving for a browser instead");
  if (serve) return finish(app, corvix::host::run_serve_host(app, handler, assets, launch.value().port));

  // The desktop window is one per user: a second start wakes the first and ends.
  if (corvix::instance::single_instance_check(args)) return 0;
  // The window's module calls into the areas, which run this machine as a
  // device of the account for as long as the window runs.
  const auto& areas = corvix::host::areas();
  if (!areas) {
    corvix::log::error("corvix::host", areas.error());
    return 1;
  }
  areas.value()->start_device_services(app);
  const auto dir = platform::executable_dir();
  auto entry = dir ? platform::load_module_symbol(dir.value() / corvix::host::kDesktopModule, corvix::host::kDesktopEntry)
                   : platform::Result<void*>(dir.failure());
  if (!entry) {
    corvix::log::error("corvix::host", entry.error());
    return 1;
  }
  return finish(app, reinterpret_cast<corvix::host::DesktopEntry>(entry.value())(app, handler, assets));
}
