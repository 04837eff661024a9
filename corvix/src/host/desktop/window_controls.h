// What the page may do with a window of ours. Main thread only.
#pragma once

#include "core/base.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace corvix::host {

// The outer position and the inner size in physical pixels, and the scale
// between them and GTK's logical pixels.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
};

WindowGeometry window_geometry(GtkWindow* window);
// The monitor that holds `window` (the display's first when it is not yet
// placed), in physical pixels; false when the display reports none.
bool monitor_geometry(GtkWindow* window, WindowGeometry& monitor);
void set_window_size(GtkWindow* window, int width, int height);  // physical pixels
void set_window_position(GtkWindow* window, int x, int y);      // physical pixels

void minimize_window(GtkWindow* window);
// Maximizes a window that is not maximized, restores one that is.
void toggle_maximize_window(GtkWindow* window);
bool window_maximized(GtkWindow* window);
bool window_fullscreen(GtkWindow* window);
void set_window_fullscreen(GtkWindow* window, bool on);
void set_window_always_on_top(GtkWindow* window, bool on);
void show_window(GtkWindow* window);
void hide_window(GtkWindow* window);
void focus_window(GtkWindow* window);

// Tells the page of `view` of every move, resize and state change of
// `window` with the window event "corvix-window-changed".
void notify_window_changes(GtkWindow* window, WebKitWebView* view);

}  // namespace corvix::host
