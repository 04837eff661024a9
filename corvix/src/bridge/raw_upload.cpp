#include "bridge/raw_upload.h"

#include <optional>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::bridge {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lower_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

std::optional<std::string> header_text(const Call& call, std::string_view name) {
  for (const Header& header : call.headers) {
    if (!lower_equal(header.name, name)) continue;
    for (unsigned char c : header.value)
      if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    return decode_header_value(header.value);
  }
  return std::nullopt;
}

}  // namespace

std::string decode_header_value(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int high = value[i] == '%' && i + 2 < value.size() ? hex_digit(value[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(value[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  return is_utf8(decoded) ? decoded : std::string(value);
}

Result<RawUpload> read_raw_upload(const Call& call) {
  const auto* raw = std::get_if<RawBytes>(&call.payload);
  if (!raw) return Error{"External file upload expects a raw binary payload, got JSON"};
  RawUpload upload;
  for (auto [name, target] : {std::pair<std::string_view, std::string*>{"x-tab-id", &upload.tab_id},
                              std::pair<std::string_view, std::string*>{"x-remote-path", &upload.remote_path}}) {
    auto value = header_text(call, name);
    if (!value) return Error{"Missing " + std::string(name) + " header for external file upload"};
    *target = std::move(*value);
  }
  upload.bytes = raw->bytes;
  return upload;
}

}  // namespace corvix::bridge
