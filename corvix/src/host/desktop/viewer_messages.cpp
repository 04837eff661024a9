#include "host/desktop/viewer_messages.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>

namespace corvix::host {

namespace {

struct Watch {
  std::function<void(std::uint32_t)> on_message;
  Atom type = None;
};

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  const auto* watch = static_cast<const Watch*>(data);
  if (event->type == ClientMessage && event->xclient.message_type == watch->type && event->xclient.format == 32)
    watch->on_message(static_cast<std::uint32_t>(event->xclient.data.l[0]));
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void watch_viewer_messages(GtkWindow* window, std::function<void(std::uint32_t)> on_message) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  auto* watch = new Watch{std::move(on_message),
                          gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(native), "ZEMBRIK_VIEWER_MESSAGE")};
  gdk_window_add_filter(native, filter, watch);
  g_object_set_data_full(G_OBJECT(window), "corvix-viewer-messages", watch,
                         [](gpointer data) { delete static_cast<Watch*>(data); });
}

}  // namespace corvix::host
