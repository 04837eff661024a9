#include "logind/logind_source.h"

#include <gio/gio.h>

#include <cctype>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace quenlo::logind {

namespace {

using zembrik::Error;
using supervise::SessionEvent;
using supervise::SessionEventType;

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kSeatInterface = "org.freedesktop.login1.Seat";
constexpr const char* kSeat0Path = "/org/freedesktop/login1/seat/seat0";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr gint kCallLimitMs = 2000;
constexpr std::size_t kSessionLimit = 4096;

Error bus_error(const std::string& what, GError* error) {
  Error out{what + ": " + (error ? error->message : "unknown error"), zembrik::ErrorKind::unavailable};
  if (error) g_error_free(error);
  return out;
}

struct VariantRef {
  GVariant* value;
  explicit VariantRef(GVariant* v) : value(v) {}
  ~VariantRef() {
    if (value) g_variant_unref(value);
  }
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
};

std::string string_child(GVariant* tuple, gsize index) {
  VariantRef child(g_variant_get_child_value(tuple, index));
  return g_variant_get_string(child.value, nullptr);
}

std::string session_id_from_path(const char* path) {
  const std::string text(path);
  const auto slash = text.rfind('/');
  return unescape_path_label(slash == std::string::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::string unescape_path_label(const std::string& label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_' && i + 2 < label.size() && std::isxdigit(static_cast<unsigned char>(label[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(label[i + 2]))) {
      out += static_cast<char>(std::stoi(label.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += label[i];
    }
  }
  return out;
}

std::uint32_t session_number(const std::string& id) {
  if (!id.empty() && id.size() <= 9 && id.find_first_not_of("0123456789") == std::string::npos) {
    return static_cast<std::uint32_t>(std::stoul(id));
  }
  static std::mutex lock;
  static std::map<std::string, std::uint32_t> others;
  const std::lock_guard guard(lock);
  const auto [place, added] = others.try_emplace(id, 0x80000000U + static_cast<std::uint32_t>(others.size()));
  return place->second;
}

struct LogindSource::Bus {
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<guint> subscriptions;
  supervise::SessionEventQueue queue;
  std::mutex active_lock;
  std::string active_id;

  ~Bus() {
    if (loop) g_main_loop_quit(loop);
    if (thread.joinable()) thread.join();
    for (const guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }

  zembrik::Result<std::unique_ptr<VariantRef>> call(const char* path, const char* interface, const char* method, GVariant* arguments,
                                    const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, kService, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallLimitMs, nullptr, &error);
    if (!reply) return bus_error(std::string("logind ") + method, error);
    return std::make_unique<VariantRef>(reply);
  }

  // The property's value, unboxed from its variant.
  zembrik::Result<GVariant*> property(const char* path, const char* interface, const char* name) {
    auto reply = call(path, kProperties, "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return reply.failure();
    VariantRef boxed(g_variant_get_child_value(reply.value()->value, 0));
    return g_variant_get_variant(boxed.value);
  }

  struct Active {
    std::string id;  // "" when seat0 has no active session
    std::string path;
  };
  zembrik::Result<Active> active_session() {
    auto value = property(kSeat0Path, kSeatInterface, "ActiveSession");
    if (!value) return value.failure();
    VariantRef active(value.value());
    if (!g_variant_is_of_type(active.value, G_VARIANT_TYPE("(so)"))) {
      return Error{"logind ActiveSession: unexpected type", zembrik::ErrorKind::invalid_data};
    }
    return Active{string_child(active.value, 0), string_child(active.value, 1)};
  }

  void note_active(const std::string& now_active) {
    std::string before;
    {
      const std::lock_guard guard(active_lock);
      if (now_active == active_id) return;
      before = std::exchange(active_id, now_active);
    }
    if (!before.empty()) {
      queue.push({static_cast<std::uint32_t>(SessionEventType::console_disconnect), session_number(before)});
    }
    if (!now_active.empty()) {
      queue.push({static_cast<std::uint32_t>(SessionEventType::console_connect), session_number(now_active)});
    }
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* member,
                        GVariant* parameters, gpointer self) {
    static_cast<Bus*>(self)->signal(path, interface, member, parameters);
  }

  void signal(const std::string& path, const std::string& interface, const std::string& member, GVariant* parameters) {
    const auto push = [&](SessionEventType type, const std::string& id) {
      queue.push({static_cast<std::uint32_t>(type), session_number(id)});
    };
    if (interface == kManager && (member == "SessionNew" || member == "SessionRemoved") &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(so)"))) {
      push(member == "SessionNew" ? SessionEventType::session_logon : SessionEventType::session_logoff,
           string_child(parameters, 0));
    } else if (interface == kSessionInterface && (member == "Lock" || member == "Unlock")) {
      push(member == "Lock" ? SessionEventType::session_lock : SessionEventType::session_unlock,
           session_id_from_path(path.c_str()));
    } else if (interface == kProperties && member == "PropertiesChanged" && path == kSeat0Path) {
      // The active session is read afresh: the signal may carry it or only invalidate it.
      if (auto active = active_session()) note_active(active.value().id);
    }
  }

  void subscribe(const char* interface, const char* member, const char* path, const char* arg0) {
    subscriptions.push_back(g_dbus_connection_signal_subscribe(connection, kService, interface, member, path, arg0,
                                                               G_DBUS_SIGNAL_FLAGS_NONE, &Bus::on_signal, this,
                                                               nullptr));
  }

  void serve(std::promise<void>& ready) {
    g_main_context_push_thread_default(context);
    subscribe(kManager, "SessionNew", kManagerPath, nullptr);
    subscribe(kManager, "SessionRemoved", kManagerPath, nullptr);
    subscribe(kSessionInterface, "Lock", nullptr, nullptr);
    subscribe(kSessionInterface, "Unlock", nullptr, nullptr);
    subscribe(kProperties, "PropertiesChanged", kSeat0Path, kSeatInterface);
    ready.set_value();
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  }
};

zembrik::Result<std::unique_ptr<LogindSource>> LogindSource::connect(const std::optional<std::string>& bus_address) {
  auto bus = std::make_unique<Bus>();
  GError* error = nullptr;
  if (bus_address) {
    bus->connection = g_dbus_connection_new_for_address_sync(
        bus_address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  } else {
    bus->connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  }
  if (!bus->connection) return bus_error("D-Bus connection", error);
  g_dbus_connection_set_exit_on_close(bus->connection, FALSE);
  bus->context = g_main_context_new();
  bus->loop = g_main_loop_new(bus->context, FALSE);
  std::promise<void> ready;
  auto subscribed = ready.get_future();
  Bus* raw = bus.get();
  bus->thread = std::thread([raw, &ready] { raw->serve(ready); });
  subscribed.wait();
  // Known before any change, so that the first switch names the session it leaves.
  if (auto active = bus->active_session()) {
    const std::lock_guard guard(bus->active_lock);
    bus->active_id = active.value().id;
  }
  return std::unique_ptr<LogindSource>(new LogindSource(std::move(bus)));
}

LogindSource::LogindSource(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
LogindSource::~LogindSource() = default;

zembrik::Result<std::optional<std::uint32_t>> LogindSource::active_console() {
  auto active = bus_->active_session();
  if (!active) return active.failure();
  if (active.value().id.empty()) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>{session_number(active.value().id)};
}

std::optional<std::uint32_t> LogindSource::console_session() {
  auto active = bus_->active_session();
  if (!active || active.value().id.empty()) return std::nullopt;
  // Only a graphical session has a desktop for the agent.
  auto type = bus_->property(active.value().path.c_str(), kSessionInterface, "Type");
  if (!type) return std::nullopt;
  VariantRef value(type.value());
  if (!g_variant_is_of_type(value.value, G_VARIANT_TYPE_STRING)) return std::nullopt;
  const std::string kind = g_variant_get_string(value.value, nullptr);
  if (kind != "x11" && kind != "wayland") return std::nullopt;
  return session_number(active.value().id);
}

std::vector<supervise::SessionEvent> LogindSource::take_events() { return bus_->queue.take_all(); }

zembrik::Result<std::vector<SessionRecord>> LogindSource::list_sessions() {
  auto reply = bus_->call(kManagerPath, kManager, "ListSessions", nullptr, "(a(susso))");
  if (!reply) return reply.failure();
  VariantRef array(g_variant_get_child_value(reply.value()->value, 0));
  std::vector<SessionRecord> sessions;
  const gsize count = std::min<gsize>(g_variant_n_children(array.value), kSessionLimit);
  for (gsize i = 0; i < count; ++i) {
    const char* id = nullptr;
    guint32 uid = 0;
    const char* user = nullptr;
    const char* seat = nullptr;
    const char* path = nullptr;
    g_variant_get_child(array.value, i, "(&su&s&s&o)", &id, &uid, &user, &seat, &path);
    SessionRecord record;
    record.id = id;
    record.number = session_number(id);
    record.uid = uid;
    record.user = user;
    record.seat = seat;
    auto all = bus_->call(path, kProperties, "GetAll", g_variant_new("(s)", kSessionInterface), "(a{sv})");
    if (all) {
      VariantRef dict(g_variant_get_child_value(all.value()->value, 0));
      const auto text = [&](const char* name) {
        const char* value = nullptr;
        return g_variant_lookup(dict.value, name, "&s", &value) ? std::string(value) : std::string();
      };
      record.type = text("Type");
      record.display = text("Display");
      record.state = text("State");
      gboolean remote = FALSE;
      if (g_variant_lookup(dict.value, "Remote", "b", &remote)) record.remote = remote;
      guint32 leader = 0;
      if (g_variant_lookup(dict.value, "Leader", "u", &leader) && leader <= INT32_MAX) {
        record.leader = static_cast<pid_t>(leader);
      }
    }
    sessions.push_back(std::move(record));
  }
  return sessions;
}

zembrik::Result<SessionRecord> LogindSource::session(std::uint32_t number) {
  auto sessions = list_sessions();
  if (!sessions) return sessions.failure();
  for (SessionRecord& record : sessions.value()) {
    if (record.number == number) return std::move(record);
  }
  return Error{"logind has no session " + std::to_string(number), zembrik::ErrorKind::not_found};
}

}  // namespace quenlo::logind
