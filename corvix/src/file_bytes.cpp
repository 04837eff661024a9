#include "file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvix {

Result<FileRead> read_file_capped(const std::filesystem::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::strerror(errno)};
  FileRead read;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Error{std::strerror(error)};
    }
    read.bytes.append(buffer, static_cast<std::size_t>(n));
    if (read.bytes.size() > limit) {
      read.too_large = true;
      break;
    }
  }
  ::close(fd);
  return read;
}

}  // namespace corvix
