#include "bridge/terminal_bodies.h"

#include <cmath>

#include "base/log.h"
#include "core/base.h"
#include "platform/spawn.h"
#include "capture/recording/asciicast.h"
#include "capture/recording/rec_files.h"
#include "terminal/shell_launch/shell_integration.h"
#include "terminal/shell_launch/shell_launch.h"
#include "state/state_file.h"
#include "terminal/terminal_services.h"
#include "base/unicode_text.h"

namespace corvix::bridge::bodies {

namespace {

constexpr std::string_view kTarget = "corvix_lib";
const std::string kNull = "null";
const std::string kTrue = "true";

constexpr std::string_view kRecTarget = "corvix_lib::session_rec";
const std::string kFalse = "false";

using OrderedJson = nlohmann::ordered_json;

std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

Answer saved(const Status& status) {
  if (!status) return Error{status.error()};
  return kNull;
}

bool is_cast_within_roots(App& app, const std::string& path) {
  return lower_extension(path) == "cast" && is_path_within_roots(path, terminal_services(app).allowed_roots());
}

// Starts the program for a path the guard admitted; the child gets an
// argument vector built from the resolved path, never a shell line.
Answer start_for(const std::string& path, std::vector<std::string> (*command)(const std::filesystem::path&),
                 std::string_view tag) {
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(path, ec);
  if (ec) {
    log::warn(kRecTarget, std::string(tag) + " refused or missing: " + path);
    return kFalse;
  }
  const std::vector<std::string> argv = command(resolved);
  if (const auto started = platform::spawn_detached(argv.front(), {argv.begin() + 1, argv.end()}); !started) {
    log::warn(kRecTarget, std::string(tag) + " failed to open " + path + ": " + started.error());
    return kFalse;
  }
  return kTrue;
}

std::string shell_type_name(ShellType type) {
  static constexpr std::string_view names[] = {"Cmd", "Powershell", "Wsl", "Zsh", "Bash",
                                               "Ssh", "Ftp",        "Ftps", "Rdp", "Desk"};
  return std::string(names[static_cast<std::size_t>(type)]);
}

std::string some_or_none(const std::optional<std::uint16_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

bool is_windows_only(ShellType type) {
  return type == ShellType::Cmd || type == ShellType::Powershell || type == ShellType::Wsl;
}

Answer local_terminal_create(App& app, const std::string& id, const TabConfig& config, platform::PtySize size) {
  if (is_windows_only(config.shellType))
    return Error{to_lower(shell_type_name(config.shellType)) + " tabs are not supported on this platform"};
  const AppState state = store::load_state();
  const LocalShellLaunch launch = build_local_shell_launch(config, state.cmdAliasSettings, shell_integration_enabled());
  if (launch.program.empty()) return Error{"Empty executable path"};
  log::info(kTarget, "[terminal_create] local shell: " + launch.program + " " + quoted_list(launch.arguments));

  auto& services = terminal_services(app);
  const std::optional<std::string> cwd = config.cwd.empty() ? std::nullopt : std::optional(config.cwd);
  if (const auto spawned = services.ptys().spawn(id, launch, cwd, size); !spawned) {
    log::error(kTarget, "[terminal_create] failed to create PTY tab_id=" + id + " err=" + spawned.error());
    return Error{spawned.error()};
  }
  log::info(kTarget, "[terminal_create] PTY created successfully tab_id=" + id);
  services.on_session_open(id, config, size);
  return kTrue;
}

}  // namespace

Answer terminal_create(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  const auto& config = args.get<TabConfig>(1);
  const auto cols = args.get_optional<std::uint16_t>(2);
  const auto rows = args.get_optional<std::uint16_t>(3);
  log::info(kTarget, "[terminal_create] request received tab_id=" + id + " shell_type=" + shell_type_name(config.shellType) +
                         " cols=" + some_or_none(cols) + " rows=" + some_or_none(rows));
  const platform::PtySize size{cols.value_or(80), rows.value_or(24)};
  switch (config.shellType) {
    case ShellType::Rdp:
      log::info(kTarget, "[terminal_create] RDP tab ignored (use rdp_start) tab_id=" + id);
      return kTrue;
    case ShellType::Desk:
      log::info(kTarget, "[terminal_create] desk tab ignored (desk_view owns it) tab_id=" + id);
      return kTrue;
    case ShellType::Ssh:
      return Error{"terminal_create: SSH terminals are not available yet"};
    default:
      return local_terminal_create(app, id, config, size);
  }
}

// The capture hooks see every key first; then the local terminal, if the key has one.
Answer terminal_write(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  const auto& data = args.get<std::string>(1);
  auto& services = terminal_services(app);
  services.on_input(id, data);
  services.ptys().write(id, data);
  return kNull;
}

Answer terminal_resize(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  const platform::PtySize size{args.get<std::uint16_t>(1), args.get<std::uint16_t>(2)};
  auto& services = terminal_services(app);
  services.on_resize(id, size);
  services.ptys().resize(id, size);
  return kNull;
}

Answer terminal_destroy(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  auto& services = terminal_services(app);
  services.on_session_close(id);
  services.ptys().kill(id);
  return kTrue;
}

Answer expect_set_rules(App& app, const Args& args) {
  terminal_services(app).expect().set_rules(args.get<std::string>(0), args.get<std::vector<ExpectRule>>(1));
  return kNull;
}

Answer expect_clear(App& app, const Args& args) {
  terminal_services(app).expect().clear(args.get<std::string>(0));
  return kNull;
}

Answer session_log_list(App& app, const Args& args) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : terminal_services(app).logs().list(args.get_optional<std::uint64_t>(0)))
    list.push_back({{"path", e.path}, {"name", e.name}, {"size", e.size}, {"modified", e.modified}});
  return dump(list);
}

Answer session_log_get_settings(App& app, const Args&) {
  return record::to_text(terminal_services(app).logs().settings(), record::Style::compact);
}

// The settings are stored as sent; a failed save is the command's failure.
Answer session_log_set_settings(App& app, const Args& args) {
  const auto& settings = args.get<SessionLogSettings>(0);
  auto& logs = terminal_services(app).logs();
  if (!settings.enabled) logs.close_all();
  logs.apply_settings(settings);
  return saved(store::update_state([&](AppState& state) {
    state.sessionLog = settings;
    return true;
  }));
}

Answer session_rec_start(App& app, const Args& args) {
  auto& services = terminal_services(app);
  const auto result = services.recordings().start(args.get<std::string>(0), services.logs().settings().dir);
  return dump(OrderedJson{{"started", result.started}, {"reason", result.reason}});
}

Answer session_rec_stop(App& app, const Args& args) {
  const auto path = terminal_services(app).recordings().stop(args.get<std::string>(0));
  return dump(OrderedJson(path ? path->string() : std::string()));
}

Answer session_rec_status(App& app, const Args& args) {
  return dump(OrderedJson(terminal_services(app).recordings().status(args.get<std::string>(0))));
}

Answer session_rec_elapsed(App& app, const Args& args) {
  return cast_number(terminal_services(app).recordings().elapsed(args.get<std::string>(0)));
}

Answer session_rec_set_paused(App& app, const Args& args) {
  return dump(OrderedJson(terminal_services(app).recordings().set_paused(args.get<std::string>(0), args.get<bool>(1))));
}

Answer session_rec_path(App& app, const Args& args) {
  const auto path = terminal_services(app).recordings().path(args.get<std::string>(0));
  return dump(OrderedJson(path ? path->string() : std::string()));
}

Answer session_rec_get_settings(App& app, const Args&) {
  return record::to_text(terminal_services(app).recordings().settings(), record::Style::compact);
}

Answer session_rec_set_settings(App& app, const Args& args) {
  const auto& settings = args.get<SessionRecSettings>(0);
  terminal_services(app).recordings().apply_settings(settings);
  return saved(store::update_state([&](AppState& state) {
    state.recording = settings;
    return true;
  }));
}

Answer session_rec_dir(App& app, const Args&) { return dump(OrderedJson(terminal_services(app).recordings_dir().string())); }

Answer session_rec_list(App& app, const Args& args) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : list_recordings(terminal_services(app).recordings_dir(), args.get_optional<std::uint64_t>(0))) {
    OrderedJson entry{{"path", e.path}, {"name", e.name}, {"size", e.size}, {"modified", e.modified}, {"title", e.title}};
    entry["duration"] = std::isfinite(e.duration) ? OrderedJson(e.duration) : OrderedJson(nullptr);
    list.push_back(std::move(entry));
  }
  return dump(list);
}

Answer session_rec_read(App& app, const Args& args) {
  const std::string& path = args.get<std::string>(0);
  if (!is_cast_within_roots(app, path)) {
    log::warn(kRecTarget, "[rec] read refused: " + path);
    return Error{"refused"};
  }
  auto text = read_utf8_file(path);
  if (!text) return Error{text.error()};
  return dump(OrderedJson(std::move(text).value()));
}

Answer session_rec_delete(App& app, const Args& args) {
  const std::string& path = args.get<std::string>(0);
  if (!is_cast_within_roots(app, path)) {
    log::warn(kRecTarget, "[rec] delete refused: " + path);
    return Error{"refused"};
  }
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) || ec) return Error{ec ? ec.message() : std::string("No such file or directory")};
  return kNull;
}

Answer reveal_path(App& app, const Args& args) {
  const std::string& path = args.get<std::string>(0);
  if (!is_path_within_roots(path, terminal_services(app).allowed_roots())) {
    log::warn(kRecTarget, "[reveal] refused or missing: " + path);
    return kFalse;
  }
  return start_for(path, &reveal_command, "[reveal]");
}

Answer open_path(App& app, const Args& args) {
  const std::string& path = args.get<std::string>(0);
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(path, ec);
  const auto ext = lower_extension(path);
  const bool refused = !folder && ext && is_refused_open_extension(*ext);
  if (refused || !is_path_within_roots(path, terminal_services(app).allowed_roots())) {
    log::warn(kRecTarget, "[open] refused or missing: " + path);
    return kFalse;
  }
  return start_for(path, &open_command, "[open]");
}

}  // namespace corvix::bridge::bodies
