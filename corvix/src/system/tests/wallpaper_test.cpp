// Terminal wallpapers: the kind by the first bytes, the size cap and the data URL.
#include <gtest/gtest.h>

#include <fstream>

#include "scoped_env.h"
#include "store_fixture.h"
#include "system/wallpaper.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(Wallpaper, MagicTable) {
  const std::string brand_box = "\0\0\0\x18"s + "ftyp";
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"\x89PNG\r\n\x1A\n"s, "image/png"},
      {"\x89PNG\r\n\x1A"s, std::nullopt},
      {"BM", "image/bmp"},
      {"B", std::nullopt},
      {"\xFF\xD8", std::nullopt},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a..", "image/gif"},
      {"GIF88a", std::nullopt},
      {"BMxyz", "image/bmp"},
      {"RIFF\x10\0\0\0WEBP"s, "image/webp"},
      {"RIFF\x10\0\0\0WAVE"s, std::nullopt},
      {brand_box + "mif1", "image/heic"},
      {brand_box + "heix", "image/heic"},
      {brand_box + "avis", "image/avif"},
      {brand_box + "isom", std::nullopt},  // MP4
      {"\0\0\x01\0"s, "image/x-icon"},
      {"\0\0\x02\0"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_image_type(bytes), type) << ::testing::PrintToString(bytes);
}

TEST(Wallpaper, ReadsADataUrlOrAnErrorCode) {
  testing::TempFolder folder;
  testing::LogCapture log;
  std::ofstream(folder / "photo.png", std::ios::binary) << "\xFF\xD8\xFF" << "ab";
  std::ofstream(folder / "two.bmp", std::ios::binary) << "BM";
  std::ofstream(folder / "movie.mp4", std::ios::binary) << "\0\0\0\x18"s + "ftypisom....";
  fs::resize_file(folder / "photo.png", 5);
  EXPECT_EQ(read_wallpaper((folder / "photo.png").string()).value(), "data:image/jpeg;base64,/9j/YWI=");
  EXPECT_EQ(read_wallpaper((folder / "two.bmp").string()).value(), "data:image/bmp;base64,Qk0=");

  {
    std::ofstream(folder / "big.png", std::ios::binary) << "\x89PNG\r\n\x1A\n";
  }
  fs::resize_file(folder / "big.png", kWallpaperLimit);
  const std::string big = read_wallpaper((folder / "big.png").string()).value();
  EXPECT_EQ(big.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  EXPECT_EQ(big.size(), std::string("data:image/png;base64,").size() + (kWallpaperLimit + 2) / 3 * 4);
  fs::resize_file(folder / "big.png", kWallpaperLimit + 1);

  fs::create_symlink(folder / "none", folder / "dangling");
  const std::vector<std::pair<std::string, std::string>> failures = {
      {(folder / "big.png").string(), "too_large"},
      {(folder / "movie.mp4").string(), "unsupported"},
      {folder.path().string(), "not_a_file"},
      {" \t ", "not_found"},
      {(folder / "none.png").string(), "not_found"},
      {(folder / "dangling").string(), "not_found"},
      {(folder / "photo.png/x").string(), "unreadable"},
  };
  for (const auto& [path, code] : failures) EXPECT_EQ(read_wallpaper(path).error(), code) << path;
  EXPECT_TRUE(log.has_line_starting("[wallpaper] read failed: too_large path=" + (folder / "big.png").string()));
}

}  // namespace
}  // namespace corvix
