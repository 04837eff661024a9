#include "host/desktop/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "host/desktop/tray_menu.h"

namespace corvix::host {

namespace {

constexpr std::string_view kLogTarget = "corvix_lib::tray";
constexpr std::string_view kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kIconSize = 32;
constexpr guint32 kIconColour = 0x2B6CE0FF;  // RGBA
constexpr int kIndicatorAttempts = 4;
constexpr guint kRegistrationWaitMs = 2500;

// The session bus; null when there is none (then no tray host can answer).
GDBusConnection* session_bus() {
  // Without an address GLib would try to autolaunch a bus.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// Whether a StatusNotifier watcher owns its name on the session bus now.
bool watcher_present(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", std::string(kWatcherName).c_str()),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// The icon as a PNG file named after the icon id, for the tray host to load.
Status write_icon(const std::filesystem::path& dir) {
  if (const Status made = platform::make_private_dir(dir); !made) return made;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize);
  if (!pixbuf) return Error{"cannot make the icon image"};
  gdk_pixbuf_fill(pixbuf, kIconColour);
  gchar* png = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error{"cannot encode the icon: " + message};
  }
  const Status written = platform::write_file_atomic(dir / (std::string(tray::kIconId) + ".png"), std::string_view(png, size));
  g_free(png);
  return written;
}

}  // namespace

struct Tray::Impl {
  std::filesystem::path icon_dir;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* show_item = nullptr;
  MenuHandler on_item;
  bool shown = false;
  bool registered = false;
  bool absence_logged = false;
  int attempts = 0;
  guint registration_check = 0;

  ~Impl() {
    if (registration_check) g_source_remove(registration_check);
    drop_indicator();
    if (menu) g_object_unref(menu);
  }

  void set_shown(bool now) {
    shown = now;
    if (shown || absence_logged) return;
    absence_logged = true;
    log::warn(kLogTarget, "[tray] 没有托盘宿主（StatusNotifier）应答：主窗口保持显示，关闭窗口走退出流程");
  }

  // A new indicator for the menu. The library races its own bus connection
  // against its watch of the watcher's name; when the watch wins, the item is
  // never registered and nothing retries. So a present watcher that has not
  // seen the item in time gets a fresh indicator, a few times at most.
  void make_indicator() {
    drop_indicator();
    registered = false;
    ++attempts;
    // A failed start inside the library may keep its object alive, and with
    // it the item's bus path, which follows from the id: a retry takes a new id.
    const std::string icon(tray::kIconId);
    const std::string id = attempts == 1 ? icon : icon + "_" + std::to_string(attempts);
    indicator = app_indicator_new_with_path(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            icon_dir.c_str());
    app_indicator_set_title(indicator, std::string(tray::kTooltip).c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(indicator, show_item);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       self->registered = connected;
                       self->set_shown(connected);
                     }),
                     this);
    if (attempts >= kIndicatorAttempts) return;
    registration_check = g_timeout_add(kRegistrationWaitMs, G_SOURCE_FUNC(+[](gpointer data) -> gboolean {
                                         auto* self = static_cast<Impl*>(data);
                                         self->registration_check = 0;
                                         self->check_registration();
                                         return G_SOURCE_REMOVE;
                                       }),
                                       this);
  }

  void drop_indicator() {
    if (!indicator) return;
    g_signal_handlers_disconnect_by_data(indicator, this);
    g_object_unref(indicator);
    indicator = nullptr;
  }

  void check_registration() {
    if (registered) return;
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    const bool watcher = watcher_present(bus);
    g_object_unref(bus);
    if (!watcher) return;  // a watcher that appears later finds the item itself
    log::warn(kLogTarget, "[tray] 托盘宿主未登记图标，重建托盘图标（第 " + std::to_string(attempts + 1) + " 次）");
    make_indicator();
  }
};

namespace {

GtkWidget* add_item(GtkWidget* menu, std::string_view label, std::string_view id, Tray::MenuHandler* on_item) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
  g_object_set_data_full(G_OBJECT(item), "tray-item-id", g_strdup(std::string(id).c_str()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                     const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "tray-item-id"));
                     (*static_cast<Tray::MenuHandler*>(data))(item_id);
                   }),
                   on_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
  return item;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(std::string_view language, const std::filesystem::path& icon_dir,
                                           MenuHandler on_item) {
  if (const Status icon = write_icon(icon_dir); !icon) return icon.failure();
  auto impl = std::make_unique<Impl>();
  impl->on_item = std::move(on_item);
  GDBusConnection* bus = session_bus();
  if (!bus) {
    // The indicator's own fallback without a bus is not safe to run; nothing could show it anyway.
    impl->set_shown(false);
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
  }

  const tray::MenuLabels labels = tray::menu_labels(language);
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  GtkWidget* show = add_item(impl->menu, labels.show, tray::kShowItem, &impl->on_item);
  add_item(impl->menu, labels.exit, tray::kExitItem, &impl->on_item);

  impl->icon_dir = icon_dir;
  impl->show_item = show;
  impl->make_indicator();
  impl->set_shown(watcher_present(bus));
  g_object_unref(bus);
  log::info(kLogTarget, "[tray] 托盘图标已就位（关闭窗口 = 缩到托盘）");
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() = default;

bool Tray::shown() const { return impl_->shown; }

}  // namespace corvix::host
