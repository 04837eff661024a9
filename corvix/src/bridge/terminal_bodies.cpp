#include "bridge/terminal_bodies.h"

#include "log.h"
#include "shell_integration.h"
#include "shell_launch/shell_launch.h"
#include "store/state_file.h"
#include "terminal_services.h"
#include "unicode_text.h"

namespace corvix::bridge::bodies {

namespace {

constexpr std::string_view kTarget = "corvix_lib";
const std::string kNull = "null";
const std::string kTrue = "true";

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

Result<std::string> local_terminal_create(App& app, const std::string& id, const TabConfig& config, platform::PtySize size) {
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

Result<std::string> terminal_create(App& app, const Args& args) {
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
Result<std::string> terminal_write(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  const auto& data = args.get<std::string>(1);
  auto& services = terminal_services(app);
  services.on_input(id, data);
  services.ptys().write(id, data);
  return kNull;
}

Result<std::string> terminal_resize(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  const platform::PtySize size{args.get<std::uint16_t>(1), args.get<std::uint16_t>(2)};
  auto& services = terminal_services(app);
  services.on_resize(id, size);
  services.ptys().resize(id, size);
  return kNull;
}

Result<std::string> terminal_destroy(App& app, const Args& args) {
  const auto& id = args.get<std::string>(0);
  auto& services = terminal_services(app);
  services.on_session_close(id);
  services.ptys().kill(id);
  return kTrue;
}

}  // namespace corvix::bridge::bodies
