// What a local terminal tab starts: the program, its arguments and the
// environment pairs set on top of the inherited one, with the prompt
// integration (OSC 133 and OSC 7 marks) for the shells that get it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/app_state.h"
#include "state/tab_config.h"

namespace corvix {

struct LocalShellLaunch {
  std::string program;  // empty: the tab kind has no local shell
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;

  bool operator==(const LocalShellLaunch&) const = default;
};

struct ShellIntegrationPaths {
  std::filesystem::path bash_rc;   // bash.sh
  std::filesystem::path wsl_rc;    // wsl-bash.sh
  std::filesystem::path zdotdir;   // zdot
};

// The folder that holds the integration files: private to this user inside
// the temporary folder.
std::filesystem::path shell_integration_dir();

// Rewrites the five integration files; none when a folder or file cannot be written.
std::optional<ShellIntegrationPaths> write_shell_integration_scripts();

// The five file contents, as written.
std::string bash_integration_script();
std::string wsl_integration_script();
std::string zshenv_shim();
std::string zprofile_shim();
std::string zshrc_script();

// $HOME when it is an absolute path, else the account's home folder, else "/".
std::string user_home_folder();

// Where a local shell starts: `cwd` when it names a folder, else the user's home folder.
std::string local_shell_working_folder(const std::string& cwd);

LocalShellLaunch build_local_shell_launch(const TabConfig& tab, const CmdAliasSettings& aliases, bool integration);

// bash and zsh without integration: a login shell, optionally after sourcing a script.
LocalShellLaunch posix_login_shell_launch(std::string_view program, const std::optional<std::string>& auto_exec_script);

// C:\Users\me\ -> /mnt/c/Users/me; fewer than two bytes give an empty text.
std::string wsl_path_from_windows(std::string_view path);

// "doskey name=command" for each usable alias, in list order.
std::vector<std::string> cmd_alias_doskey_commands(const std::vector<CmdAlias>& aliases);

// The program and arguments as one Windows command line.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

// "[\"a\", \"b\"]": an argument list as the launch log line shows it.
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace corvix
