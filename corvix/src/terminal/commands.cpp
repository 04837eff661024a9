#include "terminal/commands.h"

#include "base/log.h"
#include "rdp/commands.h"
#include "base/unicode_text.h"
#include "core/base.h"
#include "state/state_file.h"
#include "terminal/shell_launch/shell_integration.h"
#include "terminal/shell_launch/shell_launch.h"
#include "terminal/terminal_services.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::terminal {

namespace {

struct ShellIntegrationSet {
  bool enabled;
};

struct TerminalCreate {
  std::string tabId;
  TabConfig config;
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
};

struct TerminalDestroy {
  std::string tabId;
};

struct TerminalResize {
  std::string tabId;
  std::uint16_t cols;
  std::uint16_t rows;
};

struct TerminalWrite {
  std::string tabId;
  std::string data;
};

struct TerminalAck {
  std::string tabId;
  std::uint32_t chars;
};

struct TerminalAttach {
  std::string tabId;
};
// terminal_attach's answer: whether output went out that the page never acknowledged.
struct TerminalAttached {
  bool lost;
};

}  // namespace

}  // namespace corvix::terminal

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::terminal::ShellIntegrationSet, enabled);

ZEMBRIK_RECORD(corvix::terminal::TerminalCreate, tabId, config, cols, rows);

ZEMBRIK_RECORD(corvix::terminal::TerminalDestroy, tabId);

ZEMBRIK_RECORD(corvix::terminal::TerminalResize, tabId, cols, rows);

ZEMBRIK_RECORD(corvix::terminal::TerminalWrite, tabId, data);

ZEMBRIK_RECORD(corvix::terminal::TerminalAck, tabId, chars);

ZEMBRIK_RECORD(corvix::terminal::TerminalAttach, tabId);
ZEMBRIK_RECORD(corvix::terminal::TerminalAttached, lost);

}  // namespace zembrik::record

namespace corvix::terminal {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;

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
  return type == ShellType::cmd || type == ShellType::powershell || type == ShellType::wsl;
}

CommandResult local_terminal_create(TerminalServices& services, const std::string& id, const TabConfig& config,
                                    platform::PtySize size) {
  if (is_windows_only(config.shellType))
    return Error{to_lower(shell_type_name(config.shellType)) + " tabs are not supported on this platform"};
  const AppState state = store::load_state();
  const LocalShellLaunch launch = build_local_shell_launch(config, state.cmdAliasSettings, shell_integration_enabled());
  if (launch.program.empty()) return Error{"Empty executable path"};
  log::info(kTarget, "[terminal_create] local shell: " + launch.program + " " + quoted_list(launch.arguments));

  const std::string cwd = local_shell_working_folder(config.cwd);
  // A page that was reloaded takes its running shell over from the old one.
  if (services.ptys().contains(id)) services.flow().reattach(id);
  if (const auto spawned = services.ptys().spawn(id, launch, cwd, size); !spawned) {
    log::error(kTarget, "[terminal_create] failed to create PTY tab_id=" + id + " err=" + spawned.error());
    return spawned.failure();
  }
  log::info(kTarget, "[terminal_create] PTY created successfully tab_id=" + id);
  services.capture().on_session_open(id, config, size.cols, size.rows);
  return kTrue;
}

// The connect runs outside every table lock and on a thread of its own; the
// session log and recording open once the shell is up.
void ssh_terminal_create(TerminalServices& services, const std::string& id, const TabConfig& config,
                         platform::PtySize size, bridge::Later done) {
  // A new connection knows no remote folders yet: they may have gone meanwhile.
  transfer::RemoteDirCache::process().forget_dirs(id);
  services.ssh().connect(id, config, size.cols, size.rows,
                         [&services, id, config, size, done = std::move(done)](const Status& connected) {
                           if (!connected) return done(connected.failure());
                           services.capture().on_session_open(id, config, size.cols, size.rows);
                           done(kTrue);
                         });
}

CommandResult answer_of(const std::optional<Status>& ssh) {
  if (ssh && !*ssh) return ssh->failure();
  return kNull;
}

void terminal_create(TerminalServices& services, const TerminalCreate& args, bridge::Later done) {
  const std::string& id = args.tabId;
  const TabConfig& config = args.config;
  log::info(kTarget, "[terminal_create] request received tab_id=" + id + " shell_type=" + shell_type_name(config.shellType) +
                         " cols=" + some_or_none(args.cols) + " rows=" + some_or_none(args.rows));
  const platform::PtySize size{args.cols.value_or(80), args.rows.value_or(24)};
  switch (config.shellType) {
    case ShellType::rdp:
      log::info(kTarget, "[terminal_create] RDP tab ignored (use rdp_start) tab_id=" + id);
      return done(kTrue);
    case ShellType::desk:
      log::info(kTarget, "[terminal_create] desk tab ignored (desk_view owns it) tab_id=" + id);
      return done(kTrue);
    case ShellType::ssh:
      return ssh_terminal_create(services, id, config, size, std::move(done));
    default:
      return done(local_terminal_create(services, id, config, size));
  }
}

// The capture hooks see every key first; then the local terminal, if the key
// has one, else its SSH session.
CommandResult terminal_write(TerminalServices& services, const TerminalWrite& args) {
  services.capture().on_input(args.tabId, args.data, services.ptys().reads_hidden_lines(args.tabId).value_or(false));
  if (services.ptys().write(args.tabId, args.data)) return kNull;
  return answer_of(services.ssh().write(args.tabId, args.data));
}

CommandResult terminal_resize(TerminalServices& services, const TerminalResize& args) {
  services.capture().on_resize(args.tabId, args.cols, args.rows);
  if (services.ptys().resize(args.tabId, {args.cols, args.rows})) return kNull;
  return answer_of(services.ssh().resize(args.tabId, args.cols, args.rows));
}

CommandResult terminal_destroy(TerminalServices& services, const TerminalDestroy& args) {
  services.capture().on_session_close(args.tabId);
  rdp::stop_session(services.app(), args.tabId);
  if (!services.ptys().kill(args.tabId)) services.ssh().close(args.tabId);
  transfer::RemoteDirCache::process().forget_dirs(args.tabId);
  return kTrue;
}

// The page has parsed this much of the terminal's output.
CommandResult terminal_ack(TerminalServices& services, const TerminalAck& args) {
  services.flow().acknowledged(args.tabId, args.chars);
  return kNull;
}

// A page whose event stream came back takes the terminal's output over; it
// learns whether output went out that it never acknowledged.
CommandResult terminal_attach(TerminalServices& services, const TerminalAttach& args) {
  return std::string(services.flow().reattach(args.tabId) ? R"({"lost":true})" : R"({"lost":false})");
}

CommandResult shell_integration_get() { return std::string(shell_integration_enabled() ? "true" : "false"); }

CommandResult shell_integration_set(const ShellIntegrationSet& args) {
  return null_or_error(set_shell_integration(args.enabled));
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&shell_integration_get, bool>("shell_integration_get", Kind::sync),
      command<&shell_integration_set, void>("shell_integration_set", Kind::sync),
      command<&terminal_create, bool>("terminal_create", Kind::async, {.ordered_by = "tabId"}),
      command<&terminal_destroy, bool>("terminal_destroy", Kind::async, {.ordered_by = "tabId", .ends_tab_calls = true}),
      command<&terminal_resize, void>("terminal_resize", Kind::async, {.ordered_by = "tabId"}),
      command<&terminal_write, void>("terminal_write", Kind::async, {.ordered_by = "tabId"}),
      command<&terminal_ack, void>("terminal_ack", Kind::sync, bridge::kInPlace),
      command<&terminal_attach, TerminalAttached>("terminal_attach", Kind::sync),
  };
  return table;
}

}  // namespace corvix::terminal
