#include "core/log_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <system_error>

#include "core/data_dir.h"

namespace corvix {

namespace {

std::int64_t unix_seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
}

int open_append(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole record, resuming after short writes and interrupts; gives up on any other error.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uintmax_t size_of(int fd) {
  struct stat info {};
  return fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point when, log::Level level, std::string_view target,
                            std::string_view message) {
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds(when));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  const std::size_t stamp_size = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string line;
  line.reserve(stamp_size + target.size() + message.size() + 12);
  line += '[';
  line.append(stamp, stamp_size);
  line += ' ';
  const std::string_view name = log::level_name(level);
  line += name;
  line.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
  line += ' ';
  line += target;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

std::filesystem::path rotate_log_file(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size <= kLogRotateAbove) return {};
  const std::int64_t seconds = std::max<std::int64_t>(0, unix_seconds(now));
  std::filesystem::path rotated = file.parent_path() / ("app-" + std::to_string(seconds) + ".log");
  // A second process rotating in the same second must not replace the first one's file.
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, rotated.c_str(), RENAME_NOREPLACE) == 0) return rotated;
  // File systems without the flag: check, then rename.
  if ((errno == EINVAL || errno == ENOSYS) && !std::filesystem::exists(rotated, ec) && !ec) {
    std::filesystem::rename(file, rotated, ec);
    if (!ec) return rotated;
  }
  return {};
}

LogSinkWriter::LogSinkWriter(const std::filesystem::path& path, int copy_fd, LogClock clock)
    : path_(path), clock_(std::move(clock)), fd_(open_append(path)), size_(size_of(fd_)), copy_fd_(copy_fd) {
  open_ = fd_ >= 0;
}

// Under the mutex, before a record: a file already past the limit goes aside.
// When the rotated name is taken (a rotation in the same second) the file
// grows on and the next record tries again.
void LogSinkWriter::rotate_if_full() {
  if (size_ <= kLogRotateAbove || rotate_log_file(path_, clock_()).empty()) return;
  const int fresh = open_append(path_);
  if (fresh < 0) return;
  ::close(fd_);
  fd_ = fresh;
  size_ = size_of(fd_);
}

LogSinkWriter::~LogSinkWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void LogSinkWriter::write(std::string_view record) {
  if (open_) {
    std::lock_guard lock(mutex_);
    rotate_if_full();
    write_all(fd_, record);
    size_ += record.size();
  }
  write_all(copy_fd_, record);
}

void open_log_sink() { open_log_sink(LogSinkOptions{}); }

void open_log_sink(const LogSinkOptions& options) {
  const std::filesystem::path path = store::data_dir() / kLogFileName;
  rotate_log_file(path, options.clock());
  store::ensure_parent_dir(path);
  auto writer = std::make_shared<LogSinkWriter>(path, options.copy_fd, options.clock);

  log::set_filter(log::filter_from_env());
  log::set_sink([writer, clock = options.clock](log::Level level, std::string_view target, std::string_view message) {
    writer->write(format_log_line(clock(), level, target, message));
  });

  if (writer->is_open()) {
    log::info(kLogSinkTarget, "[log] 应用日志写入 " + path.string());
  } else {
    log::warn(kLogSinkTarget, "[log] 无法打开日志文件 " + path.string() + ", 仅输出到 stderr");
  }
}

void renderer_log_line(std::string_view level, std::string_view message) {
  std::size_t cut = 0;
  if (message.size() > kRendererMessageLimit) {
    std::size_t keep = kRendererMessageLimit;
    while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    cut = message.size() - keep;
    message = message.substr(0, keep);
  }
  std::string text = "[renderer] ";
  text.reserve(text.size() + message.size() + 32);
  for (const char c : message) {
    if (c == '\n') {
      text += " | ";
    } else {
      text += c;
    }
  }
  if (cut > 0) text += "… (" + std::to_string(cut) + " bytes cut)";
  log::Level mapped = log::Level::info;
  if (level == "warn") mapped = log::Level::warn;
  else if (level == "error") mapped = log::Level::error;
  else if (level == "debug") mapped = log::Level::debug;
  log::write(mapped, kLogSinkTarget, text);
}

}  // namespace corvix
