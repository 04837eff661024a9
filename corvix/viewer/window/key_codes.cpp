#include "window/key_codes.h"

#include <X11/keysym.h>

#include <array>
#include <string_view>
#include <utility>

namespace corvix::viewer {
namespace {

constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 69> kTable{{
    {XK_BackSpace, 0x08},   {XK_Tab, 0x09},        {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},    {XK_Shift_L, 0x10},    {XK_Shift_R, 0x10},      {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},   {XK_Alt_L, 0x12},      {XK_Alt_R, 0x12},        {XK_Meta_L, 0x12},
    {XK_Meta_R, 0x12},      {XK_ISO_Level3_Shift, 0x12}, {XK_Pause, 0x13},  {XK_Caps_Lock, 0x14},
    {XK_Escape, kVkEscape}, {XK_space, 0x20},      {XK_Prior, 0x21},        {XK_Next, 0x22},
    {XK_End, 0x23},         {XK_Home, 0x24},       {XK_Left, 0x25},         {XK_Up, 0x26},
    {XK_Right, 0x27},       {XK_Down, 0x28},       {XK_Print, 0x2C},        {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},      {XK_Super_L, 0x5B},    {XK_Super_R, 0x5C},      {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B},     {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},  {XK_KP_Divide, 0x6F},  {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},
    {XK_KP_Home, 0x24},     {XK_KP_End, 0x23},     {XK_KP_Prior, 0x21},     {XK_KP_Next, 0x22},
    {XK_KP_Left, 0x25},     {XK_KP_Up, 0x26},      {XK_KP_Right, 0x27},     {XK_KP_Down, 0x28},
    {XK_KP_Insert, 0x2D},   {XK_KP_Delete, 0x2E},  {XK_KP_Begin, 0x0C},     {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},       {XK_comma, 0xBC},      {XK_minus, 0xBD},        {XK_period, 0xBE},
    {XK_slash, 0xBF},       {XK_grave, 0xC0},      {XK_bracketleft, 0xDB},  {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE}, {XK_less, 0xE2},        {XK_Hangul, 0x15},
    {XK_Hangul_Hanja, 0x19}, {XK_Henkan, 0x1C},    {XK_Muhenkan, 0x1D},     {XK_Zenkaku_Hankaku, 0xF3},
    {XK_Hiragana_Katakana, 0xF2},
}};

// X key codes are the kernel's input codes plus 8; these are the places of
// the typing block and of AltGr, with the code a US layout has there.
constexpr std::uint32_t kX11Offset = 8;
constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 13> kPunctuationPlaces{{
    {12, 0xBD}, {13, 0xBB}, {26, 0xDB}, {27, 0xDD}, {39, 0xBA}, {40, 0xDE}, {41, 0xC0},
    {43, 0xDC}, {51, 0xBC}, {52, 0xBE}, {53, 0xBF}, {86, 0xE2}, {100, 0xA5},
}};
// Rows of letters and digits: the first input code of each row and its codes.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> kTypingRows{{
    {2, "1234567890"}, {16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"},
}};

std::optional<std::uint16_t> place_code(std::uint32_t keycode, bool letters_too) {
  if (keycode < kX11Offset) return std::nullopt;
  const std::uint32_t input = keycode - kX11Offset;
  for (const auto& [place, vk] : kPunctuationPlaces)
    if (place == input) return vk;
  if (letters_too)
    for (const auto& [first, codes] : kTypingRows)
      if (input >= first && input < first + codes.size()) return static_cast<std::uint16_t>(codes[input - first]);
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> virtual_key_of_key(std::uint32_t keysym, std::uint32_t keycode) {
  if (const auto by_place = place_code(keycode, false)) return by_place;
  if (const auto by_symbol = virtual_key_for(keysym)) return by_symbol;
  return place_code(keycode, true);
}

std::optional<std::uint16_t> virtual_key_for(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint16_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint16_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint16_t>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint16_t>(0x60 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint16_t>(0x70 + (keysym - XK_F1));
  for (const auto& [sym, vk] : kTable)
    if (sym == keysym) return vk;
  return std::nullopt;
}

}  // namespace corvix::viewer
