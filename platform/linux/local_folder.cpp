#include "platform/local_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Result<UniqueFd> open_component(int parent, const std::string& name, bool create) {
  if (create && ::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return Error{std::strerror(errno)};
  UniqueFd fd(::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!fd) {
    // A link to a folder opens as ENOTDIR under O_NOFOLLOW | O_DIRECTORY, as does a file.
    if (errno == ENOTDIR || errno == ELOOP) return Error{"not a folder (a link or a file is in the way)"};
    return Error{std::strerror(errno)};
  }
  return fd;
}

// Folders nest at most this deep below the one removed.
constexpr int kMaxRemoveDepth = 256;

Status remove_at(int folder_fd, const std::string& name, int depth) {
  if (::unlinkat(folder_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return Error{name + ": " + std::strerror(errno)};
  if (depth > kMaxRemoveDepth) return Error{name + ": folders nest too deep"};
  const int inner = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return Error{name + ": " + std::strerror(errno)};
  DIR* listing = ::fdopendir(inner);
  if (!listing) {
    ::close(inner);
    return Error{name + ": " + std::strerror(errno)};
  }
  Status first;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child(entry->d_name);
    if (child != "." && child != "..") names.emplace_back(child);
  }
  for (const std::string& child : names)
    if (Status removed = remove_at(inner, child, depth + 1); !removed && first) first = removed;
  ::closedir(listing);
  if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && first)
    first = Error{name + ": " + std::strerror(errno)};
  return first;
}

}  // namespace

Status remove_beneath(int folder_fd, const std::string& name) { return remove_at(folder_fd, name, 0); }

Status check_local_argument(const std::filesystem::path& path) {
  if (path.empty()) return Error{"Local path is empty", ErrorKind::invalid_data};
  if (!check_path(path)) return Error{"Local path contains a NUL byte", ErrorKind::invalid_data};
  if (!path.is_absolute()) return Error{"Local path is not absolute: " + path.string(), ErrorKind::invalid_data};
  return {};
}

Result<LocalFolder> LocalFolder::open(const std::filesystem::path& path, bool create) {
  if (const Status usable = check_path(path); !usable) return usable.failure();
  const std::filesystem::path folder = path.empty() ? std::filesystem::path(".") : path;
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  UniqueFd fd(::open(folder.c_str(), kFolderFlags));
  if (!fd) return Error{std::strerror(errno)};
  return LocalFolder(std::move(fd), folder);
}

Result<LocalFolder> LocalFolder::below(std::string_view relative, bool create) const {
  UniqueFd current;
  std::filesystem::path path = path_;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
      return Error{"Refused local name \"" + name + "\""};
    path /= name;
    auto next = open_component(current ? current.get() : fd_.get(), name, create);
    if (!next) return next.failure().with_context(path.string());
    current = std::move(next).value();
  }
  if (!current) {
    current = UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) return Error{std::strerror(errno)};
  }
  return LocalFolder(std::move(current), std::move(path));
}

Status check_replaceable(const LocalFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Error{std::strerror(errno)};
  }
  if (!S_ISREG(info.st_mode)) return Error{std::string(kNotRegular)};
  return {};
}

}  // namespace platform
