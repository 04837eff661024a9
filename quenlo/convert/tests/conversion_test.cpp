#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/nv12_conversion.h"

namespace quenlo::convert {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes uniform_picture(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  Bytes pixels;
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) pixels.insert(pixels.end(), {b, g, r, 255});
  return pixels;
}

Bytes convert(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
              ConversionKernel kernel = fastest_kernel()) {
  auto nv12 = bgra_to_nv12(BgraView{pixels, std::size_t{width} * 4, width, height}, kernel);
  EXPECT_TRUE(nv12) << (nv12 ? "" : nv12.error());
  return nv12 ? nv12.value() : Bytes{};
}

TEST(Nv12Conversion, GivesTheStudioRangeValuesOfPlainColours) {
  struct Case {
    std::string name;
    std::uint8_t b, g, r;
    std::uint8_t y, u, v;
  };
  const std::vector<Case> cases = {
      {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},
      {"red", 0, 0, 255, 82, 90, 240},         {"green", 0, 255, 0, 144, 54, 34},
      {"blue", 255, 0, 0, 41, 240, 110},       {"mid grey", 128, 128, 128, 126, 128, 128},
  };
  for (const ConversionKernel kernel : {ConversionKernel::scalar, fastest_kernel()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + std::string(kernel_name(kernel)));
      // 64 × 2 pixels: the vector kernel's groups and no tail.
      const Bytes nv12 = convert(uniform_picture(64, 2, c.b, c.g, c.r), 64, 2, kernel);
      ASSERT_EQ(nv12.size(), 64u * 2 * 3 / 2);
      for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(nv12[i], c.y) << i;
      for (std::size_t i = 128; i < nv12.size(); i += 2) {
        ASSERT_EQ(nv12[i], c.u) << i;
        ASSERT_EQ(nv12[i + 1], c.v) << i;
      }
    }
  }
}

TEST(Nv12Conversion, AveragesEachBlockRoundingDown) {
  // Top left red, the other three black: red averages to 63.
  Bytes pixels = uniform_picture(2, 2, 0, 0, 0);
  pixels[2] = 255;
  const Bytes nv12 = convert(pixels, 2, 2);
  EXPECT_EQ(nv12, (Bytes{82, 16, 16, 16, 119, 156}));
}

TEST(Nv12Conversion, GreyRampSurvivesTheRoundTrip) {
  // A 256 × 2 ramp of greys: luma rises from 16 to 235, chroma stays 128, and
  // the inverse gives every grey back within one step.
  Bytes pixels;
  for (int row = 0; row < 2; ++row) {
    for (int g = 0; g < 256; ++g) {
      const auto grey = static_cast<std::uint8_t>(g);
      pixels.insert(pixels.end(), {grey, grey, grey, 255});
    }
  }
  const Bytes nv12 = convert(pixels, 256, 2);
  EXPECT_EQ(nv12[0], 16);
  EXPECT_EQ(nv12[255], 235);
  for (int g = 1; g < 256; ++g) EXPECT_LE(nv12[static_cast<std::size_t>(g - 1)], nv12[static_cast<std::size_t>(g)]);
  for (std::size_t i = 512; i < nv12.size(); ++i) EXPECT_EQ(nv12[i], 128) << i;
  auto back = nv12_to_bgra(nv12, 256, 2, 2);
  ASSERT_TRUE(back);
  for (int g = 0; g < 256; ++g) {
    const std::uint8_t* p = back.value().data() + 4 * g;
    EXPECT_LE(std::abs(p[0] - g), 1) << g;
    EXPECT_LE(std::abs(p[1] - g), 1) << g;
    EXPECT_LE(std::abs(p[2] - g), 1) << g;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(Nv12Conversion, InverseGivesThePlainColoursBack) {
  struct Case {
    std::string name;
    std::uint8_t y, u, v;
    std::uint8_t b, g, r;
  };
  const std::vector<Case> cases = {
      {"white", 235, 128, 128, 255, 255, 255},
      {"black", 16, 128, 128, 0, 0, 0},
      {"red", 82, 90, 240, 0, 1, 255},
      {"below black clamps", 0, 128, 128, 0, 0, 0},
      {"above white clamps", 255, 128, 128, 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes nv12 = {c.y, c.y, c.y, c.y, c.u, c.v};
    auto bgra = nv12_to_bgra(nv12, 2, 2, 2);
    ASSERT_TRUE(bgra);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(bgra.value()[4 * i], c.b);
      EXPECT_EQ(bgra.value()[4 * i + 1], c.g);
      EXPECT_EQ(bgra.value()[4 * i + 2], c.r);
      EXPECT_EQ(bgra.value()[4 * i + 3], 255);
    }
  }
}

TEST(Nv12Conversion, InverseReadsChromaBehindAPaddedHeight) {
  // A 2 × 2 picture whose decoder padded it to 4 rows: the chroma sits at row
  // 4, and rows 2 and 3 hold a decoy.
  const Bytes nv12 = {235, 235, 235, 235, 0, 0, 0, 0, 128, 128};
  auto bgra = nv12_to_bgra(nv12, 2, 2, 4);
  ASSERT_TRUE(bgra);
  EXPECT_EQ(Bytes(bgra.value().begin(), bgra.value().begin() + 4), (Bytes{255, 255, 255, 255}));
  EXPECT_FALSE(nv12_to_bgra(nv12, 2, 2, 5));  // shorter than the stated layout
  EXPECT_FALSE(nv12_to_bgra(nv12, 2, 2, 1));  // chroma inside the luma
}

TEST(Nv12Conversion, VectorKernelMatchesThePlainOneByteForByte) {
  if (fastest_kernel() != ConversionKernel::avx2) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(7);
  struct Size {
    std::uint32_t width, height;
    std::size_t padding;
  };
  for (const Size size : {Size{2, 2, 0}, Size{30, 4, 8}, Size{32, 2, 0}, Size{34, 6, 4}, Size{96, 4, 0},
                          Size{70, 2, 12}, Size{1920, 4, 0}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::size_t stride = std::size_t{size.width} * 4 + size.padding;
    Bytes pixels(stride * size.height);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    const BgraView view{pixels, stride, size.width, size.height};
    auto plain = bgra_to_nv12(view, ConversionKernel::scalar);
    auto vector = bgra_to_nv12(view, ConversionKernel::avx2);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(vector);
    EXPECT_EQ(plain.value(), vector.value());
  }
}

TEST(Nv12Conversion, RefusesPicturesItCannotHoldOrThatLie) {
  const Bytes pixels(64, 0);
  struct Case {
    std::string name;
    BgraView view;
  };
  const std::vector<Case> cases = {
      {"odd width", {pixels, 12, 3, 2}},
      {"odd height", {pixels, 8, 2, 3}},
      {"stride below the row", {pixels, 4, 2, 2}},
      {"buffer shorter than the rows", {pixels, 60, 4, 2}},
      {"larger than any screen", {pixels, 4 * 20000, 20000, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto nv12 = bgra_to_nv12(c.view);
    ASSERT_FALSE(nv12);
    EXPECT_EQ(nv12.kind(), zembrik::ErrorKind::invalid_data);
  }
  EXPECT_FALSE(nv12_to_bgra(pixels, 20000, 20000, 20000));
}

}  // namespace
}  // namespace quenlo::convert
