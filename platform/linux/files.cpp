#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 12;
constexpr std::string_view kSuffixDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string errno_text(int error) { return std::strerror(error); }

// The errno's text; a missing file is of kind not_found.
Error errno_error(int error) {
  return Error{errno_text(error), error == ENOENT ? ErrorKind::not_found : ErrorKind::other};
}

Error failure(std::string_view what, const std::filesystem::path& path, std::string_view reason) {
  return Error{std::string(what) + " " + path.string() + ": " + std::string(reason)};
}

Error failure(std::string_view what, const std::filesystem::path& path, int error) {
  return failure(what, path, errno_text(error));
}

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) out += kSuffixDigits[rng() % kSuffixDigits.size()];
  return out;
}

// "<name>.tmp-<suffix>" as write_file_atomic names its temporary files.
bool is_temporary_name(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kTemporarySuffixLength;
  if (name.size() <= tail) return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
  return suffix.find_first_not_of(kSuffixDigits) == std::string_view::npos;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether the path may be replaced: it names nothing yet or a regular file.
Status replaceable(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return failure("cannot replace", path, errno);
  }
  if (!S_ISREG(info.st_mode)) return failure("cannot replace", path, kNotRegular);
  return {};
}

}  // namespace

Status check_path(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  return {};
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path, Links links) {
  if (const Status usable = check_path(path); !usable) return usable.failure();
  // Non-blocking: opening a FIFO or a device must not wait for its other end.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP && links == Links::refuse ? Error{std::string(kNotRegular)} : errno_error(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Error{errno_text(error)};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{S_ISDIR(info.st_mode) ? errno_text(EISDIR) : std::string(kNotRegular)};
  }
  return ReadableFile(fd, static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A regular file that would block (a kernel file such as a log queue) answers
// EAGAIN here, because the descriptor is non-blocking: that is a failure.
Status ReadableFile::read_at(std::uint64_t offset, std::uint64_t limit, std::string& out) const {
  char buffer[64 * 1024];
  while (limit > 0) {
    const std::size_t want = limit < sizeof buffer ? static_cast<std::size_t>(limit) : sizeof buffer;
    ssize_t n = ::pread(fd_, buffer, want, static_cast<off_t>(offset));
    // Kernel files without positions read in order only.
    if (n < 0 && errno == ESPIPE) n = ::read(fd_, buffer, want);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    out.append(buffer, static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    limit -= static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<FileRead> read_file_capped(const std::filesystem::path& path, std::uint64_t limit, Links links) {
  auto file = ReadableFile::open(path, links);
  if (!file) return file.failure();
  FileRead read;
  if (file.value().size() > limit) {  // known from the open: nothing to read
    read.too_large = true;
    return read;
  }
  if (const Status done = file.value().read_at(0, limit + 1, read.bytes); !done) return done.failure();
  read.too_large = read.bytes.size() > limit;
  return read;
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
  auto file = ReadableFile::open(path);
  if (!file) {
    if (file.kind() == ErrorKind::not_found) return std::optional<std::string>{};
    return failure("cannot read", path, file.error());
  }
  constexpr std::string_view kTooLarge = "larger than 64 MiB";
  if (file.value().size() > kOwnFileLimit) return failure("cannot read", path, kTooLarge);
  std::string bytes;
  if (const Status done = file.value().read_at(0, kOwnFileLimit + 1, bytes); !done) return failure("cannot read", path, done.error());
  if (bytes.size() > kOwnFileLimit) return failure("cannot read", path, kTooLarge);
  return std::optional<std::string>(std::move(bytes));
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (const Status usable = check_path(path); !usable) return failure("cannot replace", path, usable.error());
  if (const Status target = replaceable(path); !target) return target;
  std::filesystem::path temporary = path;
  temporary += std::string(kTemporaryMark) + random_suffix();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure("cannot create", temporary, errno);
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure("cannot write", temporary, error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot write", temporary, error);
  }
  // Checked again just before: the write may have taken a while.
  if (const Status target = replaceable(path); !target) {
    ::unlink(temporary.c_str());
    return target;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure("cannot replace", path, error);
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds older_than) {
  if (has_nul(folder)) return 0;
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  const std::int64_t cutoff = static_cast<std::int64_t>(std::time(nullptr)) - older_than.count();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_mtim.tv_sec >= cutoff) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Status make_private_dir(const std::filesystem::path& path) {
  if (const Status usable = check_path(path); !usable) return failure("cannot create", path, usable.error());
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error{"cannot create " + path.parent_path().string() + ": " + ec.message()};
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failure("cannot create", path, errno);
  return {};
}

namespace {

Status private_and_ours(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error{path.string() + ": " + std::strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Error{path.string() + " is not a folder"};
  if (info.st_uid != ::geteuid()) return Error{path.string() + " belongs to another user"};
  if ((info.st_mode & 077) != 0) return Error{path.string() + " is open to other users"};
  return {};
}

}  // namespace

Result<std::filesystem::path> private_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    if (private_and_ours(runtime)) return std::filesystem::path(runtime);
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return Error{"no temporary folder: " + error.message()};
  const auto own = temporary / ("corvix-" + std::to_string(::geteuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return Error{own.string() + ": " + std::strerror(errno)};
  if (Status checked = private_and_ours(own); !checked) return checked.failure();
  return own;
}

}  // namespace platform
