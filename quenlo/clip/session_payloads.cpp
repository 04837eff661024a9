#include "clip/session_payloads.h"

#include <algorithm>

namespace quenlo::clip {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

void put_i32(std::string& out, std::int32_t value) { put_u32(out, static_cast<std::uint32_t>(value)); }

std::uint32_t not_negative(std::int32_t value) { return value < 0 ? 0 : static_cast<std::uint32_t>(value); }

std::string size_text(ModeSize size) {
  return "[" + std::to_string(size.first) + "," + std::to_string(size.second) + "]";
}

}  // namespace

std::string caps_payload(std::uint32_t build, std::uint8_t state_flags) {
  std::string out;
  put_u32(out, build);
  out += static_cast<char>(kClipCapabilities);
  out += static_cast<char>(state_flags);
  return out;
}

std::string encode_geometry(const GeometryReport& report) {
  const cap::OutputMapping& m = report.mapping;
  std::string out;
  put_u32(out, not_negative(m.picture_width));
  put_u32(out, not_negative(m.picture_height));
  for (const std::int32_t value : {m.left, m.top, m.right, m.bottom, m.virtual_left, m.virtual_top, m.virtual_width,
                                   m.virtual_height, report.encoded_width, report.encoded_height})
    put_i32(out, value);
  out += static_cast<char>(report.coordinate_space);
  const std::string_view source = m.source ? m.source : "";
  std::size_t cut = std::min<std::size_t>(source.size(), 255);
  while (cut > 0 && cut < source.size() && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
  out += static_cast<char>(cut);
  out.append(source.substr(0, cut));
  return out;
}

std::string display_modes_payload(const std::vector<ModeSize>& modes, ModeSize current, const std::string& pick) {
  std::string out = "{\"modes\":[";
  for (std::size_t i = 0; i < modes.size(); ++i) out += (i ? "," : "") + size_text(modes[i]);
  return out + "],\"current\":" + size_text(current) + ",\"pick\":\"" + pick + "\"}";
}

}  // namespace quenlo::clip
