// The desktop program around its main window: the setup that follows the
// window, the tray and close-to-tray, showing the window on a wake request of
// a second start, and the end of the program. Main thread only, except where
// a member says otherwise.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/app.h"
#include "bridge/assets.h"
#include "bridge/call.h"
#include "host/desktop/desktop_host.h"
#include "host/desktop/tray.h"
#include "core/instance.h"
#include "core/base.h"

namespace corvix::host {

class DesktopProgram {
 public:
  struct Options {
    std::filesystem::path icon_dir;  // empty: "tray" in the data directory
    instance::Config instance;       // the single-instance files and timings
  };

  // Opens the main window and runs the setup. `app` and `assets` outlive the program.
  static Result<std::unique_ptr<DesktopProgram>> open(App& app, bridge::CallHandler handler,
                                                      const bridge::Assets& assets, Options options = {});
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Runs until the program exits (App::request_exit, from any thread) or the
  // last window is gone; the exit code.
  int run();

  // True when the main window is shown and focused.
  bool show_main_window();
  // show_main_window, then "app:from-tray" when it was shown.
  void show_main_window_from_tray();
  // Hides the main window and emits "app:to-tray".
  void hide_main_window_to_tray();
  void on_tray_menu_event(std::string_view item);
  // Every close request of the main window: hidden to the tray when a tray
  // host shows the icon; otherwise the window stays and the front end is asked
  // to run its close flow ("app:close-request"; the tray's quit item sends
  // "app:request-exit").
  void on_close_request();

  DesktopHost& host() { return *host_; }
  const Tray* tray() const { return tray_.get(); }

 private:
  DesktopProgram(App& app, std::unique_ptr<DesktopHost> host);
  void setup(const Options& options);
  void exit(int code);

  App& app_;
  std::unique_ptr<DesktopHost> host_;
  std::unique_ptr<Tray> tray_;
  std::shared_ptr<instance::WakeWatcher> watcher_;
  std::shared_ptr<DesktopProgram*> self_;  // posted tasks hold it weakly
  int exit_code_ = 0;
};

}  // namespace corvix::host
