#include "desk_protocol/virtual_keys.h"

#include <X11/keysym.h>

#include <cstddef>
#include <string_view>

namespace desk_protocol {
namespace {

using enum VirtualKey;

enum class KeyUse : std::uint8_t {
  both,   // the viewer reads the symbol as the key, the agent types it
  read,   // the viewer reads the symbol as the key; the agent types the key's `both` symbol
  typed,  // the agent types the symbol; the viewer reads it as another key
};

// `count` keys from `first` and `count` symbols from `keysym`, in step.
struct KeyRun {
  VirtualKey first;
  std::uint32_t keysym;
  KeyUse use = KeyUse::both;
  std::uint16_t count = 1;
};

constexpr KeyRun kKeys[] = {
    {a, XK_a, KeyUse::both, 26},
    {a, XK_A, KeyUse::read, 26},
    {digit_0, XK_0, KeyUse::both, 10},
    {numpad_0, XK_KP_0, KeyUse::both, 10},
    {f1, XK_F1, KeyUse::both, 24},
    {backspace, XK_BackSpace},
    {tab, XK_Tab},
    {tab, XK_ISO_Left_Tab, KeyUse::read},
    {clear, XK_Clear},
    {clear, XK_KP_Begin, KeyUse::read},
    {enter, XK_Return},
    {enter, XK_KP_Enter, KeyUse::read},
    {shift, XK_Shift_L},
    {shift, XK_Shift_R, KeyUse::read},
    {control, XK_Control_L},
    {control, XK_Control_R, KeyUse::read},
    {alt, XK_Alt_L},
    {alt, XK_Alt_R, KeyUse::read},
    {alt, XK_Meta_L, KeyUse::read},
    {alt, XK_Meta_R, KeyUse::read},
    {alt, XK_ISO_Level3_Shift, KeyUse::read},
    {pause, XK_Pause},
    {caps_lock, XK_Caps_Lock},
    {hangul, XK_Hangul},
    {hanja, XK_Hangul_Hanja},
    {escape, XK_Escape},
    {convert, XK_Henkan},
    {nonconvert, XK_Muhenkan},
    {space, XK_space},
    {page_up, XK_Prior},
    {page_up, XK_KP_Prior, KeyUse::read},
    {page_down, XK_Next},
    {page_down, XK_KP_Next, KeyUse::read},
    {end, XK_End},
    {end, XK_KP_End, KeyUse::read},
    {home, XK_Home},
    {home, XK_KP_Home, KeyUse::read},
    {left, XK_Left},
    {left, XK_KP_Left, KeyUse::read},
    {up, XK_Up},
    {up, XK_KP_Up, KeyUse::read},
    {right, XK_Right},
    {right, XK_KP_Right, KeyUse::read},
    {down, XK_Down},
    {down, XK_KP_Down, KeyUse::read},
    {print_screen, XK_Print},
    {insert, XK_Insert},
    {insert, XK_KP_Insert, KeyUse::read},
    {del, XK_Delete},
    {del, XK_KP_Delete, KeyUse::read},
    {left_super, XK_Super_L},
    {right_super, XK_Super_R},
    {menu, XK_Menu},
    {numpad_multiply, XK_KP_Multiply},
    {numpad_add, XK_KP_Add},
    {numpad_separator, XK_KP_Separator},
    {numpad_subtract, XK_KP_Subtract},
    {numpad_decimal, XK_KP_Decimal},
    {numpad_divide, XK_KP_Divide},
    {num_lock, XK_Num_Lock},
    {scroll_lock, XK_Scroll_Lock},
    {left_shift, XK_Shift_L, KeyUse::typed},
    {right_shift, XK_Shift_R, KeyUse::typed},
    {left_control, XK_Control_L, KeyUse::typed},
    {right_control, XK_Control_R, KeyUse::typed},
    {left_alt, XK_Alt_L, KeyUse::typed},
    {right_alt, XK_Alt_R, KeyUse::typed},
    {semicolon, XK_semicolon},
    {equals, XK_equal},
    {comma, XK_comma},
    {minus, XK_minus},
    {period, XK_period},
    {slash, XK_slash},
    {grave, XK_grave},
    {left_bracket, XK_bracketleft},
    {backslash, XK_backslash},
    {right_bracket, XK_bracketright},
    {apostrophe, XK_apostrophe},
    {less_greater, XK_less},
    {hiragana_katakana, XK_Hiragana_Katakana},
    {zenkaku_hankaku, XK_Zenkaku_Hankaku},
};

// The keys that name a place, at their place on a US PC keyboard.
struct PlacedKey {
  VirtualKey key;
  KeyPosition at;
};
constexpr PlacedKey kPlacedKeys[] = {
    {minus, {0x0C}},          // right of 0
    {equals, {0x0D}},         // left of Backspace
    {left_bracket, {0x1A}},   // right of P
    {right_bracket, {0x1B}},  //
    {semicolon, {0x27}},      // right of L
    {apostrophe, {0x28}},     //
    {grave, {0x29}},          // left of 1
    {backslash, {0x2B}},      // above Enter
    {comma, {0x33}},          //
    {period, {0x34}},         //
    {slash, {0x35}},          // left of right Shift
    {less_greater, {0x56}},   // right of left Shift
    {right_alt, {0x38, true}},
};

// Rows of letters and digits: the scan code of each row's first key and the
// row's keys.
struct TypingRow {
  std::uint16_t first_scan_code;
  std::string_view keys;
};
constexpr TypingRow kTypingRows[] = {
    {0x02, "1234567890"}, {0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"},
};

}  // namespace

std::optional<std::uint16_t> virtual_key_of_keysym(std::uint32_t keysym) {
  for (const KeyRun& run : kKeys)
    if (run.use != KeyUse::typed && keysym >= run.keysym && keysym - run.keysym < run.count)
      return static_cast<std::uint16_t>(code_of(run.first) + (keysym - run.keysym));
  return std::nullopt;
}

std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t virtual_key) {
  for (const KeyRun& run : kKeys)
    if (run.use != KeyUse::read && virtual_key >= code_of(run.first) && virtual_key - code_of(run.first) < run.count)
      return run.keysym + static_cast<std::uint32_t>(virtual_key - code_of(run.first));
  return std::nullopt;
}

std::optional<KeyPosition> position_of_virtual_key(std::uint16_t virtual_key) {
  for (const auto& [key, at] : kPlacedKeys)
    if (code_of(key) == virtual_key) return at;
  return std::nullopt;
}

std::optional<std::uint16_t> virtual_key_at(KeyPosition position) {
  for (const auto& [key, at] : kPlacedKeys)
    if (at == position) return code_of(key);
  return std::nullopt;
}

std::optional<std::uint16_t> letter_or_digit_at(KeyPosition position) {
  if (position.extended) return std::nullopt;
  for (const auto& [first, keys] : kTypingRows)
    if (position.scan_code >= first && static_cast<std::size_t>(position.scan_code - first) < keys.size())
      return static_cast<std::uint16_t>(keys[position.scan_code - first]);
  return std::nullopt;
}

}  // namespace desk_protocol
