#include "rdp/heal_keys.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace corvix::rdp {

namespace {

using platform::ScanKey;

// Set 1 scan codes of A to Z and of the digits 0 to 9.
constexpr std::array<std::uint16_t, 26> kLetters{0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr std::array<std::uint16_t, 10> kDigits{0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr std::array<std::uint16_t, 10> kKeypadDigits{0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr std::array<std::uint16_t, 12> kFunctionKeys{0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                                      0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

constexpr std::pair<std::string_view, ScanKey> kNamed[] = {
    {"NumpadAdd", {0x4E, false}},     {"NumpadSubtract", {0x4A, false}}, {"NumpadMultiply", {0x37, false}},
    {"NumpadDivide", {0x35, true}},   {"NumpadDecimal", {0x53, false}},  {"NumpadEnter", {0x1C, true}},
    {"Tab", {0x0F, false}},           {"Enter", {0x1C, false}},          {"Space", {0x39, false}},
    {"Backspace", {0x0E, false}},     {"Pause", {0x45, true}},           {"PageUp", {0x49, true}},
    {"PageDown", {0x51, true}},       {"End", {0x4F, true}},             {"Home", {0x47, true}},
    {"ArrowLeft", {0x4B, true}},      {"ArrowUp", {0x48, true}},         {"ArrowRight", {0x4D, true}},
    {"ArrowDown", {0x50, true}},      {"PrintScreen", {0x54, true}},     {"Insert", {0x52, true}},
    {"Delete", {0x53, true}},         {"ContextMenu", {0x5D, true}},     {"ScrollLock", {0x46, false}},
    {"Semicolon", {0x27, false}},     {"Equal", {0x0D, false}},          {"Comma", {0x33, false}},
    {"Minus", {0x0C, false}},         {"Period", {0x34, false}},         {"Slash", {0x35, false}},
    {"Backquote", {0x29, false}},     {"BracketLeft", {0x1A, false}},    {"Backslash", {0x2B, false}},
    {"BracketRight", {0x1B, false}},  {"Quote", {0x28, false}},          {"IntlBackslash", {0x56, false}},
};

// The one character after `prefix` that must be in [first, last], as an index.
std::optional<std::size_t> single(std::string_view code, std::string_view prefix, char first, char last) {
  if (code.size() != prefix.size() + 1 || !code.starts_with(prefix)) return std::nullopt;
  const char c = code.back();
  if (c < first || c > last) return std::nullopt;
  return static_cast<std::size_t>(c - first);
}

}  // namespace

std::optional<platform::ScanKey> heal_key(std::string_view code) {
  if (const auto at = single(code, "Key", 'A', 'Z')) return ScanKey{kLetters[*at], false};
  if (const auto at = single(code, "Digit", '0', '9')) return ScanKey{kDigits[*at], false};
  if (const auto at = single(code, "Numpad", '0', '9')) return ScanKey{kKeypadDigits[*at], false};
  if (code.size() >= 2 && code.size() <= 3 && code.front() == 'F' && code[1] != '0') {
    int n = 0;
    const auto [end, error] = std::from_chars(code.data() + 1, code.data() + code.size(), n);
    if (error == std::errc{} && end == code.data() + code.size() && n >= 1 && n <= 12)
      return ScanKey{kFunctionKeys[static_cast<std::size_t>(n - 1)], false};
    return std::nullopt;
  }
  for (const auto& [name, key] : kNamed)
    if (code == name) return key;
  return std::nullopt;
}

}  // namespace corvix::rdp
