// The viewer protocol's messages that reach the main window: a fullscreen
// viewer embedded in a desk tab tells its parent that Esc was pressed.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace corvix::host {

// Calls `on_message` with the message number (data l[0]) of every
// "ZEMBRIK_VIEWER_MESSAGE" ClientMessage that the window receives, on the
// main thread. The filter stays as long as the window.
void watch_viewer_messages(GtkWindow* window, std::function<void(std::uint32_t)> on_message);

}  // namespace corvix::host
