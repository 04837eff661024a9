#include "capture/session_log/buffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvix {

Result<std::unique_ptr<BufferedFile>> BufferedFile::open(const std::filesystem::path& path, Open how) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (how == Open::append ? O_APPEND : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return Error{std::strerror(errno)};
  auto file = std::unique_ptr<BufferedFile>(new BufferedFile(fd));
  file->buffer_.reserve(kBufferSize);
  return file;
}

BufferedFile::~BufferedFile() {
  static_cast<void>(flush());
  ::close(fd_);
}

Status BufferedFile::write_through(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status BufferedFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= kBufferSize) return write_through(bytes);
  buffer_.append(bytes);
  return {};
}

Status BufferedFile::flush() {
  if (buffer_.empty()) return {};
  auto written = write_through(buffer_);
  buffer_.clear();
  return written;
}

}  // namespace corvix
