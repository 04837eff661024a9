#include "convert/picture_size.h"

#include <string>

namespace quenlo::convert {

namespace {

zembrik::Status checked_side(std::uint32_t width, std::uint32_t height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return zembrik::Error{"picture " + std::to_string(width) + "x" + std::to_string(height) + " exceeds " +
                              std::to_string(kMaxPictureSide) + " pixels a side",
                          zembrik::ErrorKind::invalid_data};
  }
  return {};
}

}  // namespace

zembrik::Result<std::size_t> nv12_length(std::uint32_t width, std::uint32_t height) {
  if (auto checked = checked_side(width, height); !checked) return checked.failure();
  return static_cast<std::size_t>(std::uint64_t{width} * height * 3 / 2);
}

zembrik::Result<std::size_t> bgra_length(std::uint32_t width, std::uint32_t height) {
  if (auto checked = checked_side(width, height); !checked) return checked.failure();
  return static_cast<std::size_t>(std::uint64_t{width} * height * 4);
}

}  // namespace quenlo::convert
