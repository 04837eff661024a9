#include "host/desktop/x11_window_id.h"

#include <gdk/gdkx.h>

namespace corvix::host {

std::optional<std::uint32_t> x11_window_id(GtkWindow* window) {
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return std::nullopt;
  return static_cast<std::uint32_t>(gdk_x11_window_get_xid(native));
}

}  // namespace corvix::host
