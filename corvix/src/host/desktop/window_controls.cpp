#include "host/desktop/window_controls.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace corvix::host {

namespace {

bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

int scale_of(GtkWindow* window) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return scale > 0 ? scale : 1;
}

gboolean on_changed(GtkWidget*, GdkEvent*, gpointer view) {
  static constexpr char kScript[] = "window.dispatchEvent(new Event('corvix-window-changed'))";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kScript, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return FALSE;
}

}  // namespace

WindowGeometry window_geometry(GtkWindow* window) {
  WindowGeometry geometry;
  geometry.scale = scale_of(window);
  gtk_window_get_position(window, &geometry.x, &geometry.y);
  gtk_window_get_size(window, &geometry.width, &geometry.height);
  geometry.x *= geometry.scale;
  geometry.y *= geometry.scale;
  geometry.width *= geometry.scale;
  geometry.height *= geometry.scale;
  return geometry;
}

bool monitor_geometry(GtkWindow* window, WindowGeometry& monitor) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* placed = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* found = placed ? gdk_display_get_monitor_at_window(display, placed) : nullptr;
  if (!found) found = gdk_display_get_monitor(display, 0);
  if (!found) return false;
  GdkRectangle area{};
  gdk_monitor_get_geometry(found, &area);
  monitor.scale = std::max(1, gdk_monitor_get_scale_factor(found));
  monitor.x = area.x * monitor.scale;
  monitor.y = area.y * monitor.scale;
  monitor.width = area.width * monitor.scale;
  monitor.height = area.height * monitor.scale;
  return true;
}

void set_window_size(GtkWindow* window, int width, int height) {
  const int scale = scale_of(window);
  gtk_window_resize(window, std::max(1, width / scale), std::max(1, height / scale));
}

void set_window_position(GtkWindow* window, int x, int y) {
  const int scale = scale_of(window);
  gtk_window_move(window, x / scale, y / scale);
}

void minimize_window(GtkWindow* window) { gtk_window_iconify(window); }

void toggle_maximize_window(GtkWindow* window) {
  if (window_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

bool window_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }

bool window_fullscreen(GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_FULLSCREEN); }

void set_window_fullscreen(GtkWindow* window, bool on) {
  if (on)
    gtk_window_fullscreen(window);
  else
    gtk_window_unfullscreen(window);
}

void set_window_always_on_top(GtkWindow* window, bool on) { gtk_window_set_keep_above(window, on); }

void show_window(GtkWindow* window) {
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
}

void hide_window(GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); }

void focus_window(GtkWindow* window) { gtk_window_present(window); }

void notify_window_changes(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_object(window, "configure-event", G_CALLBACK(on_changed), view, GConnectFlags(0));
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_changed), view, GConnectFlags(0));
}

}  // namespace corvix::host
