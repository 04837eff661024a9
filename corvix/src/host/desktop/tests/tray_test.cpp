// The main window's close-to-tray and the tray menu, on a private X server
// and session bus. The test owns the StatusNotifier watcher's name when a
// tray host is to answer, and drives the menu over D-Bus as a tray host does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "command_tables/all_commands.h"
#include "host/desktop/tray_menu.h"
#include "bridge/dispatcher.h"
#include "core/event_names.h"
#include "host/desktop/desktop_program.h"
#include "main_loop.h"
#include "store_fixture.h"

namespace corvix::host {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

class BlankPage : public bridge::Assets {
 public:
  const bridge::Asset* find(std::string_view path) const override { return path == "/" ? &page_ : nullptr; }

 private:
  bridge::Asset page_{"/", "text/html; charset=utf-8", "<!doctype html><title>tray test</title>"};
};

// Every event name the program emitted.
class EventLog {
 public:
  explicit EventLog(bridge::EventHub& hub) : hub_(hub) {
    id_ = hub.subscribe([this](const std::string& envelope) {
      std::lock_guard lock(mutex_);
      names_.push_back(bridge::Json::parse(envelope).at("event").get<std::string>());
    });
  }
  ~EventLog() { hub_.unsubscribe(id_); }
  std::size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(names_.begin(), names_.end(), name));
  }

 private:
  bridge::EventHub& hub_;
  std::uint64_t id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

// A StatusNotifier watcher with a host registered: it records the items.
class FakeWatcher {
 public:
  FakeWatcher() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeWatcher*>(data);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0 && self->refusals > 0) {
            --self->refusals;
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not now");
            return;
          }
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* item = nullptr;
            g_variant_get(parameters, "(&s)", &item);
            // An object path names an item on the caller's own connection.
            self->service = item[0] == '/' ? sender : item;
            self->path = item[0] == '/' ? item : "/StatusNotifierItem";
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer data) -> GVariant* {
          auto* self = static_cast<FakeWatcher*>(data);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          const gchar* items[] = {self->service.c_str(), nullptr};
          return g_variant_new_strv(items, self->service.empty() ? 0 : 1);
        },
        nullptr,
        {}};
    registration_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<FakeWatcher*>(data)->owned = true; }, nullptr,
        this, nullptr);
  }
  ~FakeWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }

  // A method call on the registered item's connection, answered while the loop runs.
  GVariant* call(const std::string& object, const char* interface, const char* method, GVariant* parameters) {
    GVariant* reply = nullptr;
    bool done = false;
    struct Pending {
      GVariant** reply;
      bool* done;
    };
    g_dbus_connection_call(
        bus_, service.c_str(), object.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          *pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          *pending->done = true;
          delete pending;
        },
        new Pending{&reply, &done});
    pump_until([&] { return done; }, 6s);
    return reply;
  }

  // The id of the item of the tray menu with this label; -1 when none.
  int menu_item(const std::string& label) {
    GVariant* menu_property = call(path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
    if (!menu_property) return -1;
    GVariant* boxed = nullptr;
    g_variant_get(menu_property, "(v)", &boxed);
    menu_path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menu_property);

    GVariant* layout = call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout) return -1;
    int found = -1;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
      GVariant* boxed_child = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed_child);
      g_variant_unref(boxed_child);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
      g_variant_unref(props);
      g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return found;
  }

  void click(int item) {
    GVariant* reply = call(menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", item, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
  }

  bool owned = false;
  int refusals = 0;  // registrations to refuse before accepting one
  std::string service;
  std::string path;
  std::string menu_path;

 private:
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
};

class TrayTest : public ::testing::Test {
 protected:
  std::unique_ptr<DesktopProgram> open_program() {
    DesktopProgram::Options options;
    options.icon_dir = home_.root() / "icons";
    auto program = DesktopProgram::open(
        app_, [this](bridge::Call call) { dispatcher_.dispatch(std::move(call)); }, assets_, options);
    EXPECT_TRUE(program) << (program ? "" : program.error());
    return program ? std::move(program).value() : nullptr;
  }
  GtkWidget* main_window(DesktopProgram& program) { return GTK_WIDGET(program.host().window("main")); }

  testing::TempDataHome home_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
  BlankPage assets_;
  EventLog events_{app_.events()};
};

// The close request is its own event, not the tray's quit: the front end asks
// before quitting over running sessions.
TEST_F(TrayTest, WithoutATrayHostClosingKeepsTheWindowAndAsksForTheCloseFlow) {
  testing::LogCapture log;
  auto program = open_program();
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->tray());
  EXPECT_FALSE(program->tray()->shown());
  EXPECT_TRUE(log.has_line_starting("[tray] 没有托盘宿主"));

  gtk_window_close(GTK_WINDOW(main_window(*program)));
  ASSERT_TRUE(pump_until([&] { return events_.count(events::kAppCloseRequest) == 1; }, 5s));
  EXPECT_TRUE(gtk_widget_get_visible(main_window(*program)));
  EXPECT_EQ(events_.count(events::kAppToTray), 0u);
  EXPECT_EQ(events_.count(events::kAppRequestExit), 0u);
}

TEST_F(TrayTest, CloseHidesToTrayAndTheMenuBringsItBackOrAsksToQuit) {
  FakeWatcher watcher;
  ASSERT_TRUE(pump_until([&] { return watcher.owned; }, 5s));
  auto program = open_program();
  ASSERT_TRUE(program);
  ASSERT_TRUE(pump_until([&] { return !watcher.service.empty(); }, 10s)) << "the icon never registered";
  EXPECT_TRUE(program->tray()->shown());

  gtk_window_close(GTK_WINDOW(main_window(*program)));
  ASSERT_TRUE(pump_until([&] { return events_.count(events::kAppToTray) == 1; }, 5s));
  EXPECT_FALSE(gtk_widget_get_visible(main_window(*program)));

  // The menu's layout is exported a moment after the icon registers: until then it has no items.
  int show = -1;
  int exit = -1;
  ASSERT_TRUE(pump_until(
      [&] {
        show = watcher.menu_item("打开主窗口");
        exit = watcher.menu_item("退出");
        return show >= 0 && exit >= 0;
      },
      5s))
      << "the tray menu never showed both items";
  watcher.click(show);
  ASSERT_TRUE(pump_until([&] { return events_.count(events::kAppFromTray) == 1; }, 5s));
  EXPECT_TRUE(gtk_widget_get_visible(main_window(*program)));

  program->hide_main_window_to_tray();
  watcher.click(exit);
  ASSERT_TRUE(pump_until([&] { return events_.count(events::kAppRequestExit) == 1; }, 5s));
  EXPECT_TRUE(gtk_widget_get_visible(main_window(*program)));  // shown first
  EXPECT_EQ(events_.count(events::kAppCloseRequest), 0u);
}

// A present watcher that never saw the item (the library's start can lose a
// race and never register) gets a fresh indicator.
TEST_F(TrayTest, AnItemTheWatcherNeverRegisteredIsMadeAgain) {
  testing::LogCapture log;
  FakeWatcher watcher;
  watcher.refusals = 1;
  ASSERT_TRUE(pump_until([&] { return watcher.owned; }, 5s));
  auto program = open_program();
  ASSERT_TRUE(program);
  ASSERT_TRUE(pump_until([&] { return !watcher.service.empty(); }, 15s)) << "the icon never registered";
  EXPECT_TRUE(log.has_line_starting("[tray] 托盘宿主未登记图标"));
  EXPECT_TRUE(program->tray()->shown());
}

TEST_F(TrayTest, AnExitRequestEndsTheRunWithItsCode) {
  auto program = open_program();
  ASSERT_TRUE(program);
  app_.request_exit(7);  // as the quit task does, from another thread's point of view
  EXPECT_EQ(program->run(), 7);
  EXPECT_EQ(program->host().window("main"), nullptr);
}

TEST(TrayMenu, LabelsFollowTheLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"en-US", "Open ZembrikShell"}, {"EN", "Open ZembrikShell"}, {"en", "Open ZembrikShell"},
      {"zh-CN", "打开主窗口"},         {"system", "打开主窗口"},       {"e", "打开主窗口"},
      {"", "打开主窗口"},
  };
  for (const auto& [language, show] : cases) EXPECT_EQ(tray::menu_labels(language).show, show) << language;
  EXPECT_EQ(tray::menu_labels("en-GB").exit, "Quit");
  EXPECT_EQ(tray::menu_labels("ja").exit, "退出");
}


}  // namespace
}  // namespace corvix::host
