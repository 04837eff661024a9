#include "transfer/common/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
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

Result<std::string> random_name_part(std::size_t length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string random(length, '\0');
  if (::getrandom(random.data(), length, 0) != static_cast<ssize_t>(length)) return Error{errno_text()};
  for (char& r : random) r = kLetters[static_cast<unsigned char>(r) % (sizeof kLetters - 1)];
  return random;
}

Result<platform::UniqueFd> open_local_for_reading(const std::filesystem::path& path, platform::Links links) {
  if (const Status usable = platform::check_path(path); !usable) return usable.failure();
  // Non-blocking: a FIFO without a writer or a device must not hold the open.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == platform::Links::refuse ? O_NOFOLLOW : 0);
  platform::UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return Error{errno == ELOOP && links == platform::Links::refuse ? std::string(platform::kNotRegular)
                                                                           : errno_text()};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{errno_text()};
  if (S_ISDIR(info.st_mode)) return Error{std::strerror(EISDIR)};
  if (!S_ISREG(info.st_mode)) return Error{std::string(platform::kNotRegular)};
  // A regular file: reads block again (F_SETFL leaves close-on-exec alone).
  if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return Error{errno_text()};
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

PartialFile::PartialFile(LocalFolder folder, std::string target, std::string name, platform::UniqueFd fd)
    : folder_(std::move(folder)), target_(std::move(target)), name_(std::move(name)), fd_(std::move(fd)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : folder_(std::move(other.folder_)), target_(std::move(other.target_)), name_(std::move(other.name_)),
      fd_(std::move(other.fd_)), written_(other.written_), flushed_at_(other.flushed_at_),
      flush_(std::move(other.flush_)) {
  other.name_.clear();
}

PartialFile::~PartialFile() {
  if (!name_.empty()) ::unlinkat(folder_.fd(), name_.c_str(), 0);
}

Result<PartialFile> PartialFile::beside(const std::filesystem::path& target) {
  if (const Status usable = platform::check_path(target); !usable) return usable.failure();
  if (!target.has_filename()) return Error{std::strerror(EISDIR)};
  auto folder = LocalFolder::open(target.parent_path(), false);
  if (!folder) return folder.failure();
  return in(std::move(folder).value(), target.filename().string());
}

Result<PartialFile> PartialFile::below(const LocalFolder& root, std::string_view relative) {
  const auto slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return Error{"Refused local name \"" + name + "\""};
  auto folder = root.below(parent, false);
  if (!folder) return folder.failure();
  return in(std::move(folder).value(), name);
}

Result<PartialFile> PartialFile::in(LocalFolder folder, std::string target) {
  if (const Status replaceable = check_replaceable(folder, target); !replaceable) return replaceable.failure();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto random = random_name_part(6);
    if (!random) return random.failure();
    std::string name = "." + target + ".zembrik-part-" + random.value();
    platform::UniqueFd fd(
        ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return PartialFile(std::move(folder), std::move(target), std::move(name), std::move(fd));
    if (errno != EEXIST) return Error{errno_text()};
  }
  return Error{std::strerror(EEXIST)};
}

Result<PartialFile> PartialFile::reopen(const std::filesystem::path& target, const KeptPart& kept) {
  if (const Status usable = platform::check_path(target); !usable) return usable.failure();
  if (!target.has_filename()) return Error{std::strerror(EISDIR)};
  auto folder = LocalFolder::open(target.parent_path(), false);
  if (!folder) return folder.failure();
  platform::UniqueFd fd(::openat(folder.value().fd(), kept.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Error{errno_text()};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{errno_text()};
  if (!S_ISREG(info.st_mode) || info.st_dev != kept.device || info.st_ino != kept.inode)
    return Error{"the partial file was replaced by something else"};
  if (::lseek(fd.get(), 0, SEEK_END) < 0) return Error{errno_text()};
  PartialFile partial(std::move(folder).value(), target.filename().string(), kept.name, std::move(fd));
  partial.written_ = partial.flushed_at_ = static_cast<std::uint64_t>(info.st_size);
  return partial;
}

Status PartialFile::cut_to(std::uint64_t length) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0 || ::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0)
    return Error{errno_text()};
  written_ = flushed_at_ = length;
  return {};
}

KeptPart PartialFile::keep() {
  KeptPart kept{name_};
  struct stat info {};
  if (::fstat(fd_.get(), &info) == 0) {
    kept.device = info.st_dev;
    kept.inode = info.st_ino;
  }
  name_.clear();
  return kept;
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
  // Something put in the target's place while the file arrived is not replaced either.
  if (auto replaceable = check_replaceable(folder_, target_); !replaceable) return replaceable;
  if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), target_.c_str()) != 0) return Error{errno_text()};
  name_.clear();
  return {};
}

}  // namespace corvix::transfer
