#include "system/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/app.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"

namespace corvix {

namespace {

// The running program's path; empty when it cannot be read.
std::string executable_path() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// One Exec argument: quoted, with the quoting rule's escapes and then the
// string escapes of a desktop entry value ("\\" for a backslash); "%" doubled.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
      case '`':
      case '$': quoted += "\\\\"; quoted += c; break;
      case '\\': quoted += "\\\\\\\\"; break;
      case '%': quoted += "%%"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::filesystem::path autostart_entry_path() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "autostart" / "com.zembrik.corvix.desktop";
}

AutostartState autostart_state() {
  constexpr std::uint64_t kMaxEntry = 64 * 1024;
  const std::filesystem::path entry = autostart_entry_path();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return AutostartState::absent;
  const auto text = platform::read_file_capped(entry, kMaxEntry);
  if (!text) return AutostartState::on;  // there, but unreadable: desktop sessions may still start it
  std::string_view rest = text.value().bytes;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "Hidden=true") return AutostartState::switched_off;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return AutostartState::on;
}

Result<std::string> autostart_entry_text(std::string_view executable) {
  if (executable.empty()) return Error{"the program's path is not known"};
  if (executable.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return Error{"the program's path holds a line break"};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ZembrikShell\n"
         "Exec=" + exec_argument(executable) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string switched_off_entry_text() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ZembrikShell\n"
         "Hidden=true\n";
}

Result<std::string> set_autostart(bool enabled) {
  const std::filesystem::path entry = autostart_entry_path();
  auto text = enabled ? autostart_entry_text(executable_path()) : Result<std::string>(switched_off_entry_text());
  if (!text) return text.failure();
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return Error{ec.message()};
  if (auto written = platform::write_file_atomic(entry, text.value()); !written) return written.failure();
  // There are no standby and hibernation time-outs to change here.
  return std::string(enabled ? "task:created,power:standby-skip,power:hibernate-skip" : "task:deleted");
}

void register_autostart_at_start(App& app) {
  if (autostart_state() != AutostartState::absent) return;
  boost::asio::post(app.blocking_pool(), [] {
    const auto steps = set_autostart(true);
    if (steps)
      log::info("corvix_lib::autolaunch", "[autolaunch] 开机自启已注册: " + steps.value());
    else
      log::warn("corvix_lib::autolaunch", "[autolaunch] 注册开机自启失败: " + steps.error());
  });
}

}  // namespace corvix
