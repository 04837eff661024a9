// A GTK window's X11 window id (Xlib's headers stay in their own file).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace corvix::host {

// None when the window is not realised or not on X11.
std::optional<std::uint32_t> x11_window_id(GtkWindow* window);

}  // namespace corvix::host
