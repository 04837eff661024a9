#include "system/wallpaper.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "platform/files.h"
#include "base/log.h"
#include "core/base.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

constexpr std::string_view kLogTarget = "corvix_lib::wallpaper";

bool at(std::string_view bytes, std::size_t offset, std::string_view expected) {
  return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Error refuse(std::string_view code, std::string_view path) {
  log::warn(kLogTarget, "[wallpaper] read failed: " + std::string(code) + " path=" + std::string(path));
  return Error{std::string(code)};
}

}  // namespace

std::optional<std::string_view> sniff_image_type(std::string_view bytes) {
  using namespace std::string_view_literals;
  const std::size_t n = bytes.size();
  if (at(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (n < 3) {
    if (bytes == "BM") return "image/bmp";
    return std::nullopt;
  }
  if (at(bytes, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (at(bytes, 0, "GIF87a") || at(bytes, 0, "GIF89a")) return "image/gif";
  if (at(bytes, 0, "BM")) return "image/bmp";
  if (n >= 12) {
    if (at(bytes, 0, "RIFF") && at(bytes, 8, "WEBP")) return "image/webp";
    if (at(bytes, 4, "ftyp")) {
      const std::string_view brand = bytes.substr(8, 4);
      if (brand == "mif1" || brand == "heic" || brand == "heix") return "image/heic";
      if (brand == "avif" || brand == "avis") return "image/avif";
    }
  }
  if (at(bytes, 0, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  return std::nullopt;
}

Result<std::string> read_wallpaper(std::string_view path) {
  if (trim_white_space(path).empty()) return refuse("not_found", path);
  const std::string file(path);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return refuse(errno == ENOENT ? "not_found" : "unreadable", path);
  if (!S_ISREG(info.st_mode)) return refuse("not_a_file", path);
  if (static_cast<std::uint64_t>(info.st_size) > kWallpaperLimit) return refuse("too_large", path);
  auto read = platform::read_file_capped(file, kWallpaperLimit);
  if (!read) return refuse("unreadable", path);
  if (read.value().too_large) return refuse("too_large", path);  // grew since the check
  const auto type = sniff_image_type(read.value().bytes);
  if (!type) return refuse("unsupported", path);
  return "data:" + std::string(*type) + ";base64," + base64(read.value().bytes);
}

}  // namespace corvix
