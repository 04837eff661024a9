#include "desk_clip/staging_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace desk_clip {

namespace {

using zembrik::Error;
using zembrik::Result;
using zembrik::Status;

Error system_error() { return Error{std::strerror(errno), zembrik::ErrorKind::own_side}; }

bool names_something(const platform::LocalFolder& folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// "stem (n).ext"; a leading point starts no extension.
std::string numbered(const std::string& name, int n) {
  const std::size_t point = name.rfind('.');
  const bool has_extension = point != std::string::npos && point != 0;
  const std::string stem = has_extension ? name.substr(0, point) : name;
  const std::string extension = has_extension ? name.substr(point) : "";
  return stem + " (" + std::to_string(n) + ")" + extension;
}

constexpr int kNumberedNames = 999;
constexpr int kRenameTries = 3;  // another writer may take a free name between the check and the rename

}  // namespace

Result<std::string> free_name(const platform::LocalFolder& folder, const std::string& name) {
  if (!names_something(folder, name)) return name;
  for (int n = 1; n <= kNumberedNames; ++n) {
    std::string candidate = numbered(name, n);
    if (!names_something(folder, candidate)) return candidate;
  }
  return Error{"目标目录里「" + name + "」的编号名都用完了", zembrik::ErrorKind::own_side};
}

Result<StagingFile> StagingFile::create(platform::LocalFolder folder, std::string target_name, AtTarget at_target,
                                        std::string requested_name) {
  if (requested_name.empty()) requested_name = target_name;
  const std::string staging = target_name + std::string(kStagingSuffix);
  platform::UniqueFd fd(
      ::openat(folder.fd(), staging.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return system_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error();
  if (!S_ISREG(info.st_mode)) return Error{std::string(platform::kNotRegular), zembrik::ErrorKind::own_side};
  if (::ftruncate(fd.get(), 0) != 0) return system_error();
  return StagingFile(std::move(folder), std::move(target_name), std::move(requested_name), at_target, std::move(fd));
}

Status StagingFile::write_at(std::uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? system_error() : Error{"short write", zembrik::ErrorKind::own_side};
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::string> StagingFile::complete(std::uint64_t size) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return system_error();
  if (::fsync(fd_.get()) != 0) return system_error();
  return rename_onto_target();
}

Result<std::string> StagingFile::rename_onto_target() {
  const std::string staging = target_ + std::string(kStagingSuffix);
  if (at_target_ == AtTarget::replace) {
    if (auto replaceable = platform::check_replaceable(folder_, target_); !replaceable)
      return replaceable.failure().with_context(target_path(), zembrik::ErrorKind::own_side);
    if (::renameat(folder_.fd(), staging.c_str(), folder_.fd(), target_.c_str()) != 0) return system_error();
    return target_path();
  }
  std::string name = target_;
  for (int attempt = 0; attempt < kRenameTries; ++attempt) {
    if (::renameat2(folder_.fd(), staging.c_str(), folder_.fd(), name.c_str(), RENAME_NOREPLACE) == 0)
      return (folder_.path() / name).string();
    if (errno != EEXIST) return system_error();
    auto next = free_name(folder_, requested_);
    if (!next) return next.failure();
    name = std::move(next).value();
  }
  return Error{"目标名一直被占用：" + target_path(), zembrik::ErrorKind::own_side};
}

std::string StagingFile::path() const { return (folder_.path() / (target_ + std::string(kStagingSuffix))).string(); }
std::string StagingFile::target_path() const { return (folder_.path() / target_).string(); }

}  // namespace desk_clip
