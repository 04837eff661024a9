#include "terminal/shell_launch/shell_launch.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "base/record/codec.h"
#include "core/base.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

constexpr std::string_view kLoginProfilePart = R"SH([ -r /etc/profile ] && . /etc/profile
if   [ -r "$HOME/.bash_profile" ]; then . "$HOME/.bash_profile"
elif [ -r "$HOME/.bash_login" ];    then . "$HOME/.bash_login"
elif [ -r "$HOME/.profile" ];       then . "$HOME/.profile"
fi)SH";

constexpr std::string_view kBashrcPart = R"SH([ -r /etc/bash.bashrc ] && . /etc/bash.bashrc
[ -r "$HOME/.bashrc" ] && . "$HOME/.bashrc")SH";

constexpr std::string_view kZshenvShim = R"SH(if [ -n "${_ZEMBRIK_ORIG_ZDOTDIR:-}" ]; then
  ZDOTDIR="$_ZEMBRIK_ORIG_ZDOTDIR"
  [ -r "$ZDOTDIR/.zshenv" ] && . "$ZDOTDIR/.zshenv"
  ZDOTDIR="${_ZEMBRIK_TEMP_ZDOTDIR:-$ZDOTDIR}"
fi)SH";

constexpr std::string_view kZprofileShim = R"SH(if [ -n "${_ZEMBRIK_ORIG_ZDOTDIR:-}" ]; then
  ZDOTDIR="$_ZEMBRIK_ORIG_ZDOTDIR"
  [ -r "$ZDOTDIR/.zprofile" ] && . "$ZDOTDIR/.zprofile"
  ZDOTDIR="${_ZEMBRIK_TEMP_ZDOTDIR:-$ZDOTDIR}"
fi)SH";

constexpr std::string_view kZshrcShim = R"SH(if [ -n "${_ZEMBRIK_ORIG_ZDOTDIR:-}" ]; then
  ZDOTDIR="$_ZEMBRIK_ORIG_ZDOTDIR"
fi
[ -r "$ZDOTDIR/.zshrc" ] && . "$ZDOTDIR/.zshrc")SH";

constexpr std::string_view kIntegrationBlock = R"SH(# --- ZembrikShell OSC 133 integration (appended, never overrides) ---
__zembrik_133() { printf '\033]133;%s\007' "$1"; }
__zembrik_osc7() { printf '\033]7;file://%s%s\007' "$(hostname 2>/dev/null || echo localhost)" "$PWD"; }
__zembrik_precmd() {
  __zembrik_rc=$?
  if [ "${__zembrik_prompt_once:-0}" = "1" ]; then __zembrik_133 "D;$__zembrik_rc"; fi
  __zembrik_prompt_once=1
  __zembrik_133 A
  __zembrik_osc7
}
__zembrik_B=$(printf '\033]133;B\007')
if [ -n "${ZSH_VERSION:-}" ]; then
  typeset -ga precmd_functions
  case " ${precmd_functions[*]:-} " in
    *" __zembrik_precmd "*) ;;
    *) precmd_functions+=(__zembrik_precmd) ;;
  esac
  if [[ "$PROMPT" != *'133;B'* ]]; then PROMPT="%{${__zembrik_B}%}$PROMPT"; fi
else
  case ";${PROMPT_COMMAND:-};" in
    *__zembrik_precmd*) ;;
    *) PROMPT_COMMAND="__zembrik_precmd${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
  esac
  if [[ "$PS1" != *'133;B'* ]]; then PS1="\[${__zembrik_B}\]$PS1"; fi
fi)SH";

constexpr std::string_view kPowerShellEncoding =
    "[Console]::InputEncoding=[System.Text.UTF8Encoding]::new(); "
    "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new(); "
    "$OutputEncoding=[System.Text.UTF8Encoding]::new();";

constexpr std::string_view kPowerShellPromptWrapper = R"SH($global:__zembrikPromptOnce = $false
$global:__zembrikOrigPrompt = $function:prompt
$global:__zembrikEsc = [char]27
$global:__zembrikBel = [char]7
function global:prompt {
  $err = 0
  if (-not $?) { $err = 1 }
  if ($global:LASTEXITCODE -and $global:LASTEXITCODE -ne 0) { $err = $global:LASTEXITCODE }
  if ($global:__zembrikPromptOnce) {
    [Console]::Write("$($global:__zembrikEsc)]133;D;$err$($global:__zembrikBel)")
  }
  $global:__zembrikPromptOnce = $true
  [Console]::Write("$($global:__zembrikEsc)]133;A$($global:__zembrikBel)")
  $cwd = $ExecutionContext.SessionState.Path.CurrentLocation.FileSystemPath
  [Console]::Write("$($global:__zembrikEsc)]7;file://$([System.Net.Dns]::GetHostName())/$($cwd -replace '\\','/')$($global:__zembrikBel)")
  $out = & $global:__zembrikOrigPrompt
  [Console]::Write("$($global:__zembrikEsc)]133;B$($global:__zembrikBel)")
  $out
})SH";

constexpr std::string_view kWhiteSpace = " \t\n\v";

bool has_white_space_or_quote(std::string_view text) { return text.find_first_of(" \t\n\v\"") != std::string_view::npos; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r", i);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\n\v\f\r", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    i = end;
  }
  return words;
}

std::optional<std::string> trimmed_script(const std::optional<std::string>& script) {
  if (!script) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*script);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool usable_alias_name(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name.front())) return false;
  for (const char c : name)
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '_') return false;
  return true;
}

// The start-up folder that zsh reads when ZDOTDIR is unset: the home folder.
std::string user_zdotdir(const std::filesystem::path& ours) {
  for (const char* value : {std::getenv("ZDOTDIR"), std::getenv("HOME")}) {
    if (!value || !*value || !is_utf8(value)) continue;
    if (std::filesystem::path(value) == ours) continue;  // never point the shims at themselves
    return value;
  }
  return user_home_folder();
}

bool is_directory(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_directory(path, ignored);
}

std::vector<std::string> cmd_arguments(const TabConfig& tab, const CmdAliasSettings& aliases) {
  std::vector<std::string> args{"/k", "chcp", "65001", ">", "nul"};
  if (const auto script = trimmed_script(tab.autoExecScript)) {
    std::string path = *script;
    if (!has_white_space_or_quote(path)) {
      std::string escaped;
      for (const char c : path) {
        if (std::string_view("&()<>^|").find(c) != std::string_view::npos) escaped += '^';
        escaped += c;
      }
      path = std::move(escaped);
    }
    args.insert(args.end(), {"&", "call", path});
  }
  if (aliases.enabled) {
    const auto commands = cmd_alias_doskey_commands(aliases.aliases);
    if (!commands.empty()) {
      std::string joined;
      for (const auto& command : commands) joined += (joined.empty() ? "" : " & ") + command;
      args.emplace_back("&");
      for (auto& word : split_words(joined)) args.push_back(std::move(word));
    }
  }
  return args;
}

std::vector<std::string> powershell_arguments(bool integration) {
  std::string command(kPowerShellEncoding);
  if (integration) {
    command += ";";
    command += kPowerShellPromptWrapper;
  }
  return {"-NoLogo", "-NoExit", "-Command", command};
}

std::vector<std::string> wsl_arguments(const TabConfig& tab, bool integration) {
  std::vector<std::string> args;
  if (tab.wslDistro && !tab.wslDistro->empty()) args.insert(args.end(), {"-d", *tab.wslDistro});
  if (!tab.cwd.empty()) {
    if (auto path = wsl_path_from_windows(tab.cwd); !path.empty()) args.insert(args.end(), {"--cd", std::move(path)});
  }
  if (integration) {
    if (const auto paths = write_shell_integration_scripts()) {
      if (auto rc = wsl_path_from_windows(paths->wsl_rc.string()); !rc.empty())
        args.insert(args.end(), {"--", "bash", "--rcfile", std::move(rc), "-i"});
    }
  }
  return args;
}

LocalShellLaunch bash_launch(const TabConfig& tab, bool integration) {
  constexpr std::string_view kBash = "/bin/bash";
  const auto paths = integration ? write_shell_integration_scripts() : std::nullopt;
  if (!paths || paths->bash_rc.empty()) return posix_login_shell_launch(kBash, tab.autoExecScript);
  const std::string rc = paths->bash_rc.string();
  if (const auto script = trimmed_script(tab.autoExecScript))
    return {std::string(kBash), {"-c", R"(source -- "$1"; exec "$0" --rcfile "$2" -i)", std::string(kBash), *script, rc}, {}};
  return {std::string(kBash), {"--rcfile", rc, "-i"}, {}};
}

LocalShellLaunch zsh_launch(const TabConfig& tab, bool integration) {
  constexpr std::string_view kZsh = "/bin/zsh";
  if (!integration) return posix_login_shell_launch(kZsh, tab.autoExecScript);
  const auto paths = write_shell_integration_scripts();
  if (!paths || paths->zdotdir.empty()) return {std::string(kZsh), {"-l", "-i"}, {}};
  const std::string zdot = paths->zdotdir.string();
  // The variables reach the shell through its environment only, never this process's.
  return {std::string(kZsh),
          {"-l", "-i"},
          {{"_ZEMBRIK_ORIG_ZDOTDIR", user_zdotdir(paths->zdotdir)}, {"_ZEMBRIK_TEMP_ZDOTDIR", zdot}, {"ZDOTDIR", zdot}}};
}

std::string joined_part(std::string_view first, std::string_view second) {
  return std::string(first) + "\n\n" + std::string(second) + "\n";
}

// A folder of ours: created 0700, or an existing real folder owned by us that
// nobody else may write.
bool private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 022) == 0;
}

}  // namespace

std::filesystem::path shell_integration_dir() {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  return temp / ("zembrik-shell-integration-" + std::to_string(::getuid()));
}

std::string bash_integration_script() { return joined_part(kLoginProfilePart, kIntegrationBlock); }
std::string wsl_integration_script() { return joined_part(kBashrcPart, kIntegrationBlock); }
std::string zshenv_shim() { return std::string(kZshenvShim); }
std::string zprofile_shim() { return std::string(kZprofileShim); }
std::string zshrc_script() { return joined_part(kZshrcShim, kIntegrationBlock); }

std::optional<ShellIntegrationPaths> write_shell_integration_scripts() {
  const auto dir = shell_integration_dir();
  if (dir.empty() || !private_folder(dir)) return std::nullopt;
  ShellIntegrationPaths paths{dir / "bash.sh", dir / "wsl-bash.sh", dir / "zdot"};
  if (!platform::write_file_atomic(paths.bash_rc, bash_integration_script())) return std::nullopt;
  if (!platform::write_file_atomic(paths.wsl_rc, wsl_integration_script())) return std::nullopt;
  if (!private_folder(paths.zdotdir)) return std::nullopt;
  if (!platform::write_file_atomic(paths.zdotdir / ".zshenv", zshenv_shim())) return std::nullopt;
  if (!platform::write_file_atomic(paths.zdotdir / ".zprofile", zprofile_shim())) return std::nullopt;
  if (!platform::write_file_atomic(paths.zdotdir / ".zshrc", zshrc_script())) return std::nullopt;
  return paths;
}

LocalShellLaunch posix_login_shell_launch(std::string_view program, const std::optional<std::string>& auto_exec_script) {
  LocalShellLaunch launch{std::string(program), {"-l"}, {}};
  if (const auto script = trimmed_script(auto_exec_script))
    launch.arguments.insert(launch.arguments.end(), {"-c", R"(source -- "$1"; exec "$0" -l)", std::string(program), *script});
  return launch;
}

std::string wsl_path_from_windows(std::string_view path) {
  if (path.size() < 2) return {};
  std::string out = "/mnt/";
  char drive = path.front();
  if (drive >= 'A' && drive <= 'Z') drive = static_cast<char>(drive - 'A' + 'a');
  out += drive;
  for (const char c : path.substr(2)) out += c == '\\' ? '/' : c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> cmd_alias_doskey_commands(const std::vector<CmdAlias>& aliases) {
  std::vector<std::string> out;
  for (const auto& alias : aliases) {
    if (!alias.enabled || !usable_alias_name(alias.name)) continue;
    const std::string_view command = trim_white_space(alias.command);
    if (command.empty()) continue;
    // The command line joins the macros with "&": a command with a CMD operator
    // of its own could run extra commands when the tab opens.
    if (command.find_first_of("&|<>^") != std::string_view::npos) continue;
    out.push_back("doskey " + alias.name + "=" + std::string(command));
  }
  return out;
}

std::string user_home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/' && is_utf8(home)) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && is_utf8(entry->pw_dir))
    return entry->pw_dir;
  return "/";
}

std::string local_shell_working_folder(const std::string& cwd) {
  if (is_directory(cwd)) return cwd;
  const std::string home = user_home_folder();
  return is_directory(home) ? home : "/";
}

LocalShellLaunch build_local_shell_launch(const TabConfig& tab, const CmdAliasSettings& aliases, bool integration) {
  switch (tab.shellType) {
    case ShellType::cmd: return {"cmd.exe", cmd_arguments(tab, aliases), {}};
    case ShellType::powershell: return {"powershell.exe", powershell_arguments(integration), {}};
    case ShellType::wsl: return {"wsl.exe", wsl_arguments(tab, integration), {}};
    case ShellType::bash: return bash_launch(tab, integration);
    case ShellType::zsh: return zsh_launch(tab, integration);
    default: return {};
  }
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  auto append = [](std::string& line, std::string_view arg) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(kWhiteSpace) == std::string_view::npos && arg.find('"') == std::string_view::npos) {
      line += arg;
      return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  };
  std::string line;
  append(line, program);
  for (const auto& arg : arguments) append(line, arg);
  return line;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += record::Json(items[i]).dump(-1, ' ', false, record::Json::error_handler_t::replace);
  }
  return out + "]";
}

}  // namespace corvix
