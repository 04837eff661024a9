#include "convert/nv12_conversion.h"

#include <algorithm>
#include <string>

#include "convert/nv12_kernels.h"
#include "convert/picture_size.h"

namespace quenlo::convert {

namespace kernels {

namespace {

std::uint8_t luma(int b, int g, int r) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }

std::uint8_t clamp_chroma(int value) { return static_cast<std::uint8_t>(std::clamp(value, 16, 240)); }

}  // namespace

void convert_row_pair_scalar(const RowPair& rows, std::uint32_t from_column) {
  for (std::uint32_t x = from_column; x < rows.width; x += 2) {
    const std::uint8_t* p[4] = {rows.top + 4 * x, rows.top + 4 * x + 4, rows.bottom + 4 * x, rows.bottom + 4 * x + 4};
    rows.luma_top[x] = luma(p[0][0], p[0][1], p[0][2]);
    rows.luma_top[x + 1] = luma(p[1][0], p[1][1], p[1][2]);
    rows.luma_bottom[x] = luma(p[2][0], p[2][1], p[2][2]);
    rows.luma_bottom[x + 1] = luma(p[3][0], p[3][1], p[3][2]);
    const int b = (p[0][0] + p[1][0] + p[2][0] + p[3][0]) / 4;
    const int g = (p[0][1] + p[1][1] + p[2][1] + p[3][1]) / 4;
    const int r = (p[0][2] + p[1][2] + p[2][2] + p[3][2]) / 4;
    rows.chroma[x] = clamp_chroma(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
    rows.chroma[x + 1] = clamp_chroma(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

}  // namespace kernels

namespace {

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

zembrik::Error bad_picture(std::string text) { return zembrik::Error{std::move(text), zembrik::ErrorKind::invalid_data}; }

zembrik::Status check_view(const BgraView& picture) {
  if (picture.width % 2 != 0 || picture.height % 2 != 0) {
    return bad_picture("NV12 needs an even picture size, not " + std::to_string(picture.width) + "x" +
                       std::to_string(picture.height));
  }
  if (auto length = bgra_length(picture.width, picture.height); !length) return length.failure();
  if (picture.height == 0 || picture.width == 0) return {};
  const std::uint64_t row = std::uint64_t{picture.width} * 4;
  if (picture.stride < row) return bad_picture("row stride " + std::to_string(picture.stride) + " is below the row");
  const std::uint64_t needed = std::uint64_t{picture.stride} * (picture.height - 1) + row;
  if (picture.pixels.size() < needed) {
    return bad_picture("picture holds " + std::to_string(picture.pixels.size()) + " bytes, needs " +
                       std::to_string(needed));
  }
  return {};
}

}  // namespace

ConversionKernel fastest_kernel() {
  static const ConversionKernel kernel = __builtin_cpu_supports("avx2") ? ConversionKernel::avx2 : ConversionKernel::scalar;
  return kernel;
}

std::string_view kernel_name(ConversionKernel kernel) { return kernel == ConversionKernel::avx2 ? "avx2" : "scalar"; }

zembrik::Status bgra_to_nv12_into(const BgraView& picture, std::span<std::uint8_t> nv12, ConversionKernel kernel) {
  return bgra_rows_to_nv12(picture, nv12, 0, picture.height, kernel);
}

zembrik::Status bgra_rows_to_nv12(const BgraView& picture, std::span<std::uint8_t> nv12, std::uint32_t first_row,
                                  std::uint32_t end_row, ConversionKernel kernel) {
  if (auto checked = check_view(picture); !checked) return checked;
  const auto length = nv12_length(picture.width, picture.height);
  if (nv12.size() != length.value()) return bad_picture("NV12 buffer of " + std::to_string(nv12.size()) + " bytes");
  if (first_row % 2 != 0 || end_row % 2 != 0 || first_row > end_row || end_row > picture.height)
    return bad_picture("rows " + std::to_string(first_row) + ".." + std::to_string(end_row) + " of " +
                       std::to_string(picture.height));
  if (kernel == ConversionKernel::avx2 && !__builtin_cpu_supports("avx2")) kernel = ConversionKernel::scalar;
  const std::size_t width = picture.width;
  std::uint8_t* chroma_plane = nv12.data() + width * picture.height;
  for (std::size_t y = first_row; y < end_row; y += 2) {
    const kernels::RowPair rows{picture.pixels.data() + y * picture.stride,
                                picture.pixels.data() + (y + 1) * picture.stride,
                                nv12.data() + y * width,
                                nv12.data() + (y + 1) * width,
                                chroma_plane + (y / 2) * width,
                                picture.width};
    if (kernel == ConversionKernel::avx2) {
      kernels::convert_row_pair_avx2(rows);
    } else {
      kernels::convert_row_pair_scalar(rows, 0);
    }
  }
  return {};
}

zembrik::Result<std::vector<std::uint8_t>> bgra_to_nv12(const BgraView& picture, ConversionKernel kernel) {
  if (auto checked = check_view(picture); !checked) return checked.failure();
  std::vector<std::uint8_t> nv12(nv12_length(picture.width, picture.height).value());
  if (auto converted = bgra_to_nv12_into(picture, nv12, kernel); !converted) return converted.failure();
  return nv12;
}

zembrik::Result<std::vector<std::uint8_t>> nv12_to_bgra(std::span<const std::uint8_t> nv12, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t chroma_row) {
  auto length = bgra_length(width, height);
  if (!length) return length.failure();
  if (chroma_row < height || chroma_row > 2 * kMaxPictureSide) return bad_picture("chroma row below the height");
  const std::uint64_t needed = std::uint64_t{width} * (chroma_row + (height + 1) / 2);
  if (nv12.size() < needed) {
    return bad_picture("NV12 holds " + std::to_string(nv12.size()) + " bytes, needs " + std::to_string(needed));
  }
  std::vector<std::uint8_t> out(length.value());
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* luma_row = nv12.data() + y * width;
    const std::uint8_t* chroma = nv12.data() + std::size_t{width} * (chroma_row + y / 2);
    std::uint8_t* pixel = out.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, pixel += 4) {
      const int luma = 298 * luma_row[x];
      const int u = chroma[x & ~std::size_t{1}];
      const int v = chroma[(x & ~std::size_t{1}) + 1];
      pixel[0] = clamp_byte((luma + 516 * u - 70688) >> 8);
      pixel[1] = clamp_byte((luma - 100 * u - 208 * v + 34784) >> 8);
      pixel[2] = clamp_byte((luma + 409 * v - 56992) >> 8);
      pixel[3] = 255;
    }
  }
  return out;
}

}  // namespace quenlo::convert
