#include "transfer/common/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace corvix::transfer {

namespace {

std::string errno_text() { return std::strerror(errno); }

// A large file flushed in steps of this size waits only for its last step at
// commit, instead of for all of it.
constexpr std::uint64_t kFlushStep = 16 * 1024 * 1024;

}  // namespace

std::string unique_suffix() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return std::to_string(::getpid()) + "-" + std::to_string(nanos);
}

Result<platform::UniqueFd> open_local_for_reading(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error{errno_text()};
  return fd;
}

Result<std::size_t> read_local(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error{errno_text()};
  }
}

Status write_local(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{errno_text()};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::uint64_t free_space(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

BackgroundFlush::BackgroundFlush(int fd) : fd_(fd), thread_([this] { run(); }) {}

BackgroundFlush::~BackgroundFlush() { finish(); }

Status BackgroundFlush::finish() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (error_ != 0) return Error{std::strerror(error_)};
  return {};
}

void BackgroundFlush::start() {
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

void BackgroundFlush::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    if (error_ == 0) error_ = error;
  }
}

PartialFile::PartialFile(std::filesystem::path target, std::filesystem::path path, platform::UniqueFd fd)
    : target_(std::move(target)), path_(std::move(path)), fd_(std::move(fd)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), fd_(std::move(other.fd_)),
      written_(other.written_), flushed_at_(other.flushed_at_), flush_(std::move(other.flush_)) {
  other.path_.clear();
}

PartialFile::~PartialFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<PartialFile> PartialFile::beside(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = (folder / ("." + target.filename().string() + ".zembrik-part-XXXXXX")).string();
  platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return Error{errno_text()};
  return PartialFile(target, name, std::move(fd));
}

Status PartialFile::write(std::string_view bytes) {
  if (auto wrote = write_local(fd_.get(), bytes); !wrote) return wrote;
  written_ += bytes.size();
  if (written_ - flushed_at_ >= kFlushStep) {
    if (!flush_) flush_ = std::make_unique<BackgroundFlush>(fd_.get());
    flush_->start();
    flushed_at_ = written_;
  }
  return {};
}

Status PartialFile::commit() {
  if (flush_)
    if (auto flushed = flush_->finish(); !flushed) return flushed;
  if (::fchmod(fd_.get(), 0644) != 0 || ::fsync(fd_.get()) != 0) return Error{errno_text()};
  fd_.reset();
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Error{errno_text()};
  path_.clear();
  return {};
}

}  // namespace corvix::transfer
