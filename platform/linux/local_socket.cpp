#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::string system_text(int code) { return std::strerror(code); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof address.sun_path || text.find('\0') != std::string::npos)
    return Error{"socket path too long or empty: " + text};
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

Result<UniqueFd> listen_local(const std::filesystem::path& path, uid_t owner, gid_t group) {
  auto address = socket_address(path);
  if (!address) return address.failure();
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return Error{path.string() + ": exists and is not a socket"};
    if (::unlink(path.c_str()) != 0) return Error{path.string() + ": " + system_text(errno)};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Error{"socket: " + system_text(errno)};
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0)
    return Error{path.string() + ": " + system_text(errno)};
  if (::chmod(path.c_str(), 0600) != 0 || ((owner != ::geteuid() || group != ::getegid()) &&
                                           ::lchown(path.c_str(), owner, group) != 0)) {
    const int code = errno;
    ::unlink(path.c_str());
    return Error{path.string() + ": " + system_text(code)};
  }
  if (::listen(fd.get(), 16) != 0) return Error{"listen: " + system_text(errno)};
  return fd;
}

Result<UniqueFd> accept_local(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR && errno != ECONNABORTED) return Error{system_text(errno)};
  }
}

Result<UniqueFd> connect_local(const std::filesystem::path& path, int* error_code) {
  auto address = socket_address(path);
  if (!address) {
    if (error_code) *error_code = ENAMETOOLONG;
    return address.failure();
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int code = 0;
  if (!fd) {
    code = errno;
  } else if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0) {
    code = errno;
  }
  if (error_code) *error_code = code;
  if (code != 0) return Error{system_text(code), code == ENOENT || code == ECONNREFUSED ? ErrorKind::unavailable : ErrorKind::refused};
  return fd;
}

Result<PeerCredentials> peer_credentials(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return Error{system_text(errno)};
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

}  // namespace platform
