#include "support/bmp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace quenlo::support {

namespace {

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

zembrik::Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return zembrik::Error{std::strerror(errno), zembrik::ErrorKind::own_side};
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace

zembrik::Status write_bmp(int fd, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                          std::size_t stride) {
  const std::size_t row = std::size_t{width} * 4;
  if (height > 0 && (stride < row || pixels.size() < stride * (height - 1) + row))
    return zembrik::Error{"picture buffer too short for its rows", zembrik::ErrorKind::invalid_data};
  const std::uint32_t data_size = width * 4 * height;
  std::array<std::uint8_t, 54> header{};
  header[0] = 'B';
  header[1] = 'M';
  put32(&header[2], data_size + 54);
  put32(&header[10], 54);
  put32(&header[14], 40);
  put32(&header[18], width);
  put32(&header[22], static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)));
  header[26] = 1;
  header[28] = 32;
  put32(&header[34], data_size);
  if (auto written = write_all(fd, header.data(), header.size()); !written) return written;
  for (std::uint32_t r = 0; r < height; ++r)
    if (auto written = write_all(fd, pixels.data() + std::size_t{r} * stride, row); !written) return written;
  return {};
}

zembrik::Result<std::filesystem::path> save_bmp(const std::filesystem::path& path, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint8_t> pixels,
                                                std::size_t stride) {
  const std::size_t row = std::size_t{width} * 4;
  if (height > 0 && (stride < row || pixels.size() < stride * (height - 1) + row))
    return zembrik::Error{"picture buffer too short for its rows", zembrik::ErrorKind::invalid_data};
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return zembrik::Error{path.string() + ": " + std::strerror(errno), zembrik::ErrorKind::own_side};
  if (auto written = write_bmp(fd.get(), width, height, pixels, stride); !written) return written.failure();
  return path;
}

}  // namespace quenlo::support
