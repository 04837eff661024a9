#include "supervise/session_environ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace quenlo::supervise {

namespace {

using zembrik::Error;

constexpr std::uint64_t kEnvironLimit = 64 * 1024;

}  // namespace

SessionVariables session_variables(std::string_view block) {
  SessionVariables found;
  const auto take = [](std::optional<std::string>& slot, std::string_view value) {
    if (!slot) slot = std::string(value);
  };
  while (!block.empty()) {
    const auto end = block.find('\0');
    if (end == std::string_view::npos) break;  // cut off: no whole entry left
    const std::string_view entry = block.substr(0, end);
    block.remove_prefix(end + 1);
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    if (name == "XAUTHORITY") take(found.xauthority, value);
    if (name == "DISPLAY") take(found.display, value);
    if (name == "WAYLAND_DISPLAY") take(found.wayland_display, value);
  }
  return found;
}

zembrik::Result<SessionVariables> leader_variables(pid_t pid, uid_t uid, const std::filesystem::path& proc) {
  if (pid <= 0) return Error{"会话没有首进程", zembrik::ErrorKind::not_found};
  const auto folder = proc / std::to_string(pid);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return Error{"会话首进程 " + std::to_string(pid) + "：" + std::strerror(errno), zembrik::ErrorKind::not_found};
  }
  if (info.st_uid != uid && info.st_uid != 0) {
    return Error{"会话首进程 " + std::to_string(pid) + " 属于用户 " + std::to_string(info.st_uid) + " → 不取它的环境",
                 zembrik::ErrorKind::refused};
  }
  auto read = platform::read_file_capped(folder / "environ", kEnvironLimit, platform::Links::refuse);
  if (!read) return Error{"会话首进程 " + std::to_string(pid) + " 的环境：" + read.error()};
  return session_variables(read.value().bytes);
}

zembrik::Status check_xauthority(const std::filesystem::path& path, uid_t uid) {
  if (!path.is_absolute()) return Error{"XAUTHORITY " + path.string() + " 不是绝对路径", zembrik::ErrorKind::refused};
  if (auto ok = platform::check_path(path); !ok) return Error{"XAUTHORITY：" + ok.error(), zembrik::ErrorKind::refused};
  const platform::UniqueFd file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0) {
    return Error{"XAUTHORITY " + path.string() + "：" + std::strerror(errno), zembrik::ErrorKind::not_found};
  }
  if (!S_ISREG(info.st_mode)) return Error{"XAUTHORITY " + path.string() + " 不是普通文件", zembrik::ErrorKind::refused};
  if (info.st_uid != uid) {
    return Error{"XAUTHORITY " + path.string() + " 不属于会话用户 " + std::to_string(uid), zembrik::ErrorKind::refused};
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error{"XAUTHORITY " + path.string() + " 可被其他用户改写", zembrik::ErrorKind::refused};
  }
  return {};
}

}  // namespace quenlo::supervise
