// The desktop host: GTK windows, each holding one web view that loads the
// front end from corvix://localhost/. The scheme serves the assets and carries
// command calls (POST /__ipc/<command>) to a CallHandler; native events from
// the EventHub reach every open view through the injected event script.
// Everything here runs on the GTK main thread, except that a call's reply may
// come from any thread.
#pragma once

#include <functional>
#include <memory>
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

  // Opens a window "ZembrikShell" of 1200×800 (at least 800×600) showing the
  // front end; "main" is the program's. A label already open is an error.
  Status open_window(std::string_view label);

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
};

// Runs `task` on the main thread; from any thread.
void run_on_main_thread(std::function<void()> task);

}  // namespace corvix::host
