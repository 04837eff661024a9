// The desktop host: GTK windows, each holding one web view that loads the
// front end from corvix://localhost/. The scheme serves the assets and carries
// command calls (POST /__ipc/<command>) to a CallHandler and the window's own
// facilities (POST /__host/<operation>) to PageFacilities; native events from
// the EventHub reach every open view through the injected event script.
// Everything here runs on the GTK main thread, except that a call's reply may
// come from any thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "bridge/assets.h"
#include "bridge/call.h"
#include "core/event_hub.h"
#include "core/base.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace corvix::host {

struct HostState;
class PageFacilities;

// A window of our own page; sizes and positions in GTK's logical pixels.
struct WindowOptions {
  std::string query;  // the page's address gets "?" and this when not empty
  std::string title = "ZembrikShell";
  std::optional<std::array<int, 2>> position;  // none: where the desktop puts it
  int width = 1200;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;  // takes the focus when shown; either way it can be focused later
  bool transparent = false;  // the page's own background shows the desktop through
};

class DesktopHost {
 public:
  // Initialises GTK (an error "no display: ..." when there is none) and the
  // web context with its scheme, and subscribes to `events`. `events` and
  // `assets` must outlive the host.
  static Result<std::unique_ptr<DesktopHost>> create(bridge::EventHub& events, const bridge::Assets& assets,
                                                     bridge::CallHandler handler);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Opens a window showing the front end, by default "ZembrikShell" of
  // 1200×800 (at least 800×600); "main" is the program's. A label already
  // open, or one of other characters than letters, digits and / : _ -, or a
  // query holding "#", is an error.
  Status open_window(std::string_view label, const WindowOptions& options = {});

  // The web view and the window of the open window with this label; null
  // when there is none.
  WebKitWebView* view(std::string_view label) const;
  GtkWindow* window(std::string_view label) const;

  // Runs the main loop until the last window is closed or quit() is called;
  // returns at once when no window is open.
  void run();
  void quit();

 private:
  explicit DesktopHost(std::shared_ptr<HostState> state);
  std::shared_ptr<HostState> state_;
  std::unique_ptr<PageFacilities> facilities_;
};

// Runs `task` on the main thread; from any thread.
void run_on_main_thread(std::function<void()> task);

}  // namespace corvix::host
