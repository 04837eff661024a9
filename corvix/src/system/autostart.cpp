#include "system/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

bool autostart_entry_exists() {
  std::error_code ec;
  return std::filesystem::is_regular_file(autostart_entry_path(), ec);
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

Result<std::string> set_autostart(bool enabled) {
  const std::filesystem::path entry = autostart_entry_path();
  if (!enabled) {
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return Error{std::strerror(errno)};
    return std::string("task:deleted");
  }
  auto text = autostart_entry_text(executable_path());
  if (!text) return Error{text.error()};
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return Error{ec.message()};
  if (auto written = platform::write_file_atomic(entry, text.value()); !written) return Error{written.error()};
  // There are no standby and hibernation time-outs to change here.
  return std::string("task:created,power:standby-skip,power:hibernate-skip");
}

void register_autostart_at_start(App& app) {
  if (autostart_entry_exists()) return;
  boost::asio::post(app.blocking_pool(), [] {
    const auto steps = set_autostart(true);
    if (steps)
      log::info("corvix_lib::autolaunch", "[autolaunch] 开机自启已注册: " + steps.value());
    else
      log::warn("corvix_lib::autolaunch", "[autolaunch] 注册开机自启失败: " + steps.error());
  });
}

}  // namespace corvix
