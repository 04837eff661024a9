#include "desk_protocol/file_frames.h"

#include <limits>
#include <vector>

#include "base/unicode_text.h"

namespace desk_protocol {

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t highest) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (highest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string bad_put_size_text(std::string_view field) { return "PUT 的大小不是数字：" + std::string(field); }

std::vector<std::string_view> split_tabs(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = text.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

std::string chunk_payload(std::uint32_t index, std::string_view data) {
  std::string out;
  out.reserve(4 + data.size());
  put_u32(out, index);
  out.append(data);
  return out;
}

std::string ack_payload(std::uint32_t base, std::uint32_t bitmap) {
  std::string out;
  put_u32(out, base);
  put_u32(out, bitmap);
  return out;
}

std::string done_payload(std::uint32_t id) {
  std::string out;
  put_u32(out, id);
  return out;
}

std::string meta_text(std::uint32_t id, std::string_view name, std::uint64_t size) {
  return "META\t" + std::to_string(id) + "\t" + std::string(name) + "\t" + std::to_string(size);
}

MetaResult parse_meta(std::string_view payload) {
  if (!zembrik::is_utf8(payload)) return {};
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = payload.find('\t', start);
    fields.push_back(payload.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos || fields.size() == 4) break;
    start = tab + 1;
  }
  if (fields.size() < 4 || fields[0] != "META") return {};
  const auto size = parse_decimal(fields[3]);
  if (!size) return {std::nullopt, MetaParse::bad_size};
  std::optional<std::uint32_t> id;
  if (const auto number = parse_decimal(fields[1], UINT32_MAX)) id = static_cast<std::uint32_t>(*number);
  return {MetaFields{std::string(fields[2]), *size, id}, MetaParse::not_meta};
}

}  // namespace desk_protocol
