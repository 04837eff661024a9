// Pictures saved for a person to look at: 32-bit top-down BMP files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"

namespace quenlo::support {

// Writes a 54-byte header and `height` rows of width × 4 BGRA bytes, taken
// `stride` bytes apart from `pixels`, replacing the file. Returns the path.
// Fails when `pixels` is shorter than the rows need.
zembrik::Result<std::filesystem::path> save_bmp(const std::filesystem::path& path, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint8_t> pixels,
                                                std::size_t stride);

// The same picture written to an open descriptor.
zembrik::Status write_bmp(int fd, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                          std::size_t stride);

}  // namespace quenlo::support
