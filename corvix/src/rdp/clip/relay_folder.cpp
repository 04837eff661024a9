#include "rdp/clip/relay_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvix::rdp::clip {

namespace {

constexpr int kMaxDepth = 64;

std::string system_error(int code) { return std::strerror(code); }

struct Parent {
  platform::UniqueFd owned;  // empty when the parent is the folder itself
  int fd = -1;
  std::string name;
};

// The folder holding the last component, walked without following links.
std::optional<Parent> parent_of(int root, const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  Parent parent;
  parent.fd = root;
  std::size_t start = 0;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const auto slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string::npos) {
      parent.name = part;
      return parent;
    }
    platform::UniqueFd next(::openat(parent.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::nullopt;
    parent.owned = std::move(next);
    parent.fd = parent.owned.get();
    start = slash + 1;
  }
  return std::nullopt;
}

Kind kind_at(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::none;
  return S_ISDIR(info.st_mode) ? Kind::folder : Kind::other;
}

std::vector<std::string> names_in(int dir_fd) {
  std::vector<std::string> names;
  const int copy = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

Status remove_at(int dir, const std::string& name, int depth);

Status remove_contents(int dir_fd, int depth) {
  if (depth > kMaxDepth) return Error{"folders nest too deep"};
  for (const std::string& name : names_in(dir_fd))
    if (Status removed = remove_at(dir_fd, name, depth + 1); !removed) return removed;
  return {};
}

Status remove_at(int dir, const std::string& name, int depth) {
  if (kind_at(dir, name.c_str()) == Kind::folder) {
    platform::UniqueFd inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return Error{name + ": " + system_error(errno)};
    if (Status emptied = remove_contents(inner.get(), depth); !emptied) return emptied;
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return Error{name + ": " + system_error(errno)};
    return {};
  }
  if (::unlinkat(dir, name.c_str(), 0) == 0 || ::unlinkat(dir, name.c_str(), 0) == 0) return {};
  return Error{name + ": " + system_error(errno)};
}

Status merge_at(int from_dir, const std::string& from, int to_dir, const std::string& to, int depth) {
  if (depth > kMaxDepth) return Error{"folders nest too deep"};
  platform::UniqueFd source(::openat(from_dir, from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  platform::UniqueFd target(::openat(to_dir, to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!source || !target) return Error{from + ": " + system_error(errno)};
  for (const std::string& name : names_in(source.get())) {
    const Kind s = kind_at(source.get(), name.c_str());
    const Kind t = kind_at(target.get(), name.c_str());
    if (s == Kind::folder && t == Kind::folder) {
      if (Status merged = merge_at(source.get(), name, target.get(), name, depth + 1); !merged) return merged;
      continue;
    }
    if (t != Kind::none)
      if (Status removed = remove_at(target.get(), name, depth + 1); !removed) return removed;
    if (::renameat(source.get(), name.c_str(), target.get(), name.c_str()) != 0)
      return Error{name + ": " + system_error(errno)};
  }
  if (::unlinkat(from_dir, from.c_str(), AT_REMOVEDIR) != 0) return Error{from + ": " + system_error(errno)};
  return {};
}

}  // namespace

Result<RelayFolder> RelayFolder::open(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Error{path.string() + ": " + system_error(errno)};
  return RelayFolder(std::move(fd));
}

Kind RelayFolder::kind(const std::string& relative) const {
  const auto parent = parent_of(fd_.get(), relative);
  return parent ? kind_at(parent->fd, parent->name.c_str()) : Kind::none;
}

Status RelayFolder::move(const std::string& from, const std::string& to) const {
  const auto source = parent_of(fd_.get(), from);
  const auto target = parent_of(fd_.get(), to);
  if (!source || !target) return Error{"not inside the bridge folder"};
  const bool folder = kind_at(source->fd, source->name.c_str()) == Kind::folder;
  const unsigned flags = folder ? RENAME_NOREPLACE : 0;
  if (::renameat2(source->fd, source->name.c_str(), target->fd, target->name.c_str(), flags) == 0) return {};
  if (folder) return Error{from + ": " + system_error(errno)};
  // A file does not replace a folder by renaming: the folder goes first.
  if (Status removed = remove_at(target->fd, target->name, 0); !removed) return removed;
  if (::renameat(source->fd, source->name.c_str(), target->fd, target->name.c_str()) != 0)
    return Error{from + ": " + system_error(errno)};
  return {};
}

Status RelayFolder::merge(const std::string& from, const std::string& to) const {
  const auto source = parent_of(fd_.get(), from);
  const auto target = parent_of(fd_.get(), to);
  if (!source || !target) return Error{"not inside the bridge folder"};
  return merge_at(source->fd, source->name, target->fd, target->name, 0);
}

Status RelayFolder::remove(const std::string& relative) const {
  const auto parent = parent_of(fd_.get(), relative);
  if (!parent) return Error{"not inside the bridge folder"};
  return remove_at(parent->fd, parent->name, 0);
}

Status purge_folder(const std::filesystem::path& path) {
  Status outcome;
  platform::UniqueFd above(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!above)
    outcome = Error{system_error(errno)};
  else if (kind_at(above.get(), path.filename().c_str()) != Kind::none)
    outcome = remove_at(above.get(), path.filename().string(), 0);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST && outcome) outcome = Error{system_error(errno)};
  return outcome;
}

}  // namespace corvix::rdp::clip
