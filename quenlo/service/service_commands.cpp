#include "service/service_commands.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "platform/piped_child.h"
#include "support/push_target.h"

namespace quenlo::service {

namespace {

using zembrik::Error;
using zembrik::Status;

constexpr std::chrono::seconds kSystemctlLimit{30};
constexpr std::size_t kErrorTextLimit = 4096;

std::string unit_name() { return std::string(kServiceName) + ".service"; }

// A word of ExecStart: quoted, with systemd's specifier and variable signs doubled.
std::string exec_word(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

// Runs systemctl with the arguments; its error output becomes the failure's text.
Status systemctl(const SystemdPlaces& places, std::vector<std::string> arguments) {
  auto started = platform::start_piped({places.systemctl.string(), arguments, {}, false});
  if (!started) return Error{places.systemctl.string() + ": " + started.error(), zembrik::ErrorKind::unavailable};
  auto& process = started.value();
  process.input.reset();
  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + kSystemctlLimit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{process.errors.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[1024];
    const ssize_t got = ::read(process.errors.get(), chunk, sizeof chunk);
    if (got <= 0) break;
    if (errors.size() < kErrorTextLimit) errors.append(chunk, static_cast<std::size_t>(got));
  }
  const auto status = process.child->wait(std::chrono::seconds(1));
  if (!status) {
    process.child->kill();
    process.child->wait(std::chrono::seconds(5));
    return Error{"systemctl " + arguments.front() + " did not end within 30 s", zembrik::ErrorKind::timed_out};
  }
  if (*status != 0) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    return Error{"systemctl " + arguments.front() + " failed (" + std::to_string(*status) + ")" +
                 (errors.empty() ? "" : ": " + errors)};
  }
  return {};
}

bool unit_exists(const SystemdPlaces& places) {
  std::error_code error;
  return std::filesystem::exists(places.unit_file(), error);
}

Status require_unit(const SystemdPlaces& places) {
  if (unit_exists(places)) return {};
  return Error{unit_name() + ": the service is not installed", zembrik::ErrorKind::not_found};
}

// A service runs its binary as root: no one else may be able to change it.
Status check_only_root_writes(const std::filesystem::path& executable) {
  for (std::filesystem::path path = executable; !path.empty(); path = path.parent_path()) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Error{path.string() + ": cannot be checked"};
    const bool others_write = (status.st_mode & S_IWOTH) != 0 && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX));
    if (status.st_uid != 0 || (status.st_mode & S_IWGRP) != 0 || others_write)
      return Error{path.string() + ": can be changed by users other than root; a service will not run it",
                   zembrik::ErrorKind::refused};
    if (path == path.root_path()) break;
  }
  return {};
}

}  // namespace

SystemdPlaces SystemdPlaces::from_environment() {
  SystemdPlaces places;
  places.push_target = support::push_target_file();
  if (const char* value = std::getenv("ZEMBRIK_SYSTEMCTL"); value && *value) places.systemctl = value;
  if (const char* value = std::getenv("ZEMBRIK_SYSTEMD_UNIT_DIR"); value && *value) places.unit_folder = value;
  if (const char* value = std::getenv("ZEMBRIK_PUSH_TARGET_FILE"); value && *value) places.push_target = value;
  return places;
}

std::filesystem::path SystemdPlaces::unit_file() const { return unit_folder / unit_name(); }

std::string unit_text(const std::filesystem::path& executable) {
  return "[Unit]\nDescription=" + std::string(kServiceDisplayName) + "\n\n[Service]\nType=simple\nExecStart=" +
         exec_word(executable.string()) + " --service\n";
}

Status svc_install(const SystemdPlaces& places, const std::filesystem::path& executable,
                   std::optional<std::string> push_target, std::ostream& out) {
  if (Status checked = check_only_root_writes(executable); !checked) return checked;
  if (push_target && !push_target->empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(places.push_target.parent_path(), ignored);
    if (Status written = platform::write_file_atomic(places.push_target, *push_target); !written)
      out << "!! 推流目标写不进去（" << places.push_target.string() << "）：" << written.error() << "\n";
    else
      out << "推流目标已写入 " << places.push_target.string() << " → " << *push_target << "\n";
  } else {
    std::error_code ignored;
    std::filesystem::remove(places.push_target, ignored);
  }
  if (unit_exists(places)) {
    (void)systemctl(places, {"stop", unit_name()});
    std::error_code removed;
    if (std::filesystem::remove(places.unit_file(), removed)) out << "清理掉同名旧服务\n";
  }
  if (Status written = platform::write_file_atomic(places.unit_file(), unit_text(executable)); !written)
    return Error{places.unit_file().string() + ": " + written.error()};
  if (Status reloaded = systemctl(places, {"daemon-reload"}); !reloaded) return reloaded;
  out << "服务已安装：" << kServiceName << "\n";
  out << "binPath = " << exec_word(executable.string()) << " --service\n";
  return {};
}

Status svc_uninstall(const SystemdPlaces& places, std::ostream& out) {
  if (Status installed = require_unit(places); !installed) return installed;
  (void)systemctl(places, {"stop", unit_name()});
  std::error_code removed;
  if (std::filesystem::remove(places.unit_file(), removed)) {
    out << "服务已删除：" << kServiceName << "\n";
    (void)systemctl(places, {"daemon-reload"});
  }
  return {};
}

Status svc_start(const SystemdPlaces& places, std::ostream& out) {
  if (Status installed = require_unit(places); !installed) return installed;
  if (Status started = systemctl(places, {"start", unit_name()}); !started) return started;
  out << "已发出启动命令：" << kServiceName << "\n";
  return {};
}

Status svc_stop(const SystemdPlaces& places, std::ostream& out) {
  if (Status installed = require_unit(places); !installed) return installed;
  if (Status stopped = systemctl(places, {"stop", unit_name()}); !stopped) return stopped;
  out << "已发出停止命令：" << kServiceName << "\n";
  return {};
}

}  // namespace quenlo::service
