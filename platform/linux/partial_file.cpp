#include "platform/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace platform {

namespace {

std::string random_suffix() {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 12; ++i) out += kDigits[rng() % kDigits.size()];
  return out;
}

Error errno_error(int error) { return Error{std::strerror(error)}; }

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& target) {
  if (target.native().find('\0') != std::string::npos) return Error{"path contains a NUL byte"};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path path = target;
    path += ".part-" + random_suffix();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return PartialFile(fd, std::move(path), target);
    if (errno != EEXIST) return errno_error(errno);
  }
  return errno_error(EEXIST);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), target_(std::move(other.target_)) {
  other.path_.clear();
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status PartialFile::append(std::string_view bytes) {
  if (fd_ < 0) return Error{"file is closed"};
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status PartialFile::commit() {
  if (fd_ < 0) return Error{"file is closed"};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return errno_error(errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return errno_error(errno);
  path_.clear();
  return {};
}

}  // namespace platform
