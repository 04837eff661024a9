#include "input/key_table.h"

#include <utility>

namespace quenlo::input {

namespace {

// Virtual-key code and X keysym of the keys that are not letters, digits,
// function keys or the numeric keypad's digits.
constexpr std::pair<std::uint16_t, std::uint32_t> kNamedKeys[] = {
    {0x08, 0xFF08},  // Back -> BackSpace
    {0x09, 0xFF09},  // Tab
    {0x0C, 0xFF0B},  // Clear
    {0x0D, 0xFF0D},  // Return
    {0x10, 0xFFE1},  // Shift -> Shift_L
    {0x11, 0xFFE3},  // Control -> Control_L
    {0x12, 0xFFE9},  // Menu -> Alt_L
    {0x13, 0xFF13},  // Pause
    {0x14, 0xFFE5},  // Capital -> Caps_Lock
    {0x1B, 0xFF1B},  // Escape
    {0x20, 0x0020},  // Space
    {0x21, 0xFF55},  // Prior -> Page_Up
    {0x22, 0xFF56},  // Next -> Page_Down
    {0x23, 0xFF57},  // End
    {0x24, 0xFF50},  // Home
    {0x25, 0xFF51},  // Left
    {0x26, 0xFF52},  // Up
    {0x27, 0xFF53},  // Right
    {0x28, 0xFF54},  // Down
    {0x2C, 0xFF61},  // Snapshot -> Print
    {0x2D, 0xFF63},  // Insert
    {0x2E, 0xFFFF},  // Delete
    {0x5B, 0xFFEB},  // LWin -> Super_L
    {0x5C, 0xFFEC},  // RWin -> Super_R
    {0x5D, 0xFF67},  // Apps -> Menu
    {0x6A, 0xFFAA},  // Multiply -> KP_Multiply
    {0x6B, 0xFFAB},  // Add -> KP_Add
    {0x6C, 0xFFAC},  // Separator -> KP_Separator
    {0x6D, 0xFFAD},  // Subtract -> KP_Subtract
    {0x6E, 0xFFAE},  // Decimal -> KP_Decimal
    {0x6F, 0xFFAF},  // Divide -> KP_Divide
    {0x90, 0xFF7F},  // NumLock -> Num_Lock
    {0x91, 0xFF14},  // Scroll -> Scroll_Lock
    {0xA0, 0xFFE1},  // LShift -> Shift_L
    {0xA1, 0xFFE2},  // RShift -> Shift_R
    {0xA2, 0xFFE3},  // LControl -> Control_L
    {0xA3, 0xFFE4},  // RControl -> Control_R
    {0xA4, 0xFFE9},  // LMenu -> Alt_L
    {0xA5, 0xFFEA},  // RMenu -> Alt_R
    {0xBA, 0x003B},  // Oem1 -> semicolon
    {0xBB, 0x003D},  // OemPlus -> equal
    {0xBC, 0x002C},  // OemComma -> comma
    {0xBD, 0x002D},  // OemMinus -> minus
    {0xBE, 0x002E},  // OemPeriod -> period
    {0xBF, 0x002F},  // Oem2 -> slash
    {0xC0, 0x0060},  // Oem3 -> grave
    {0xDB, 0x005B},  // Oem4 -> bracketleft
    {0xDC, 0x005C},  // Oem5 -> backslash
    {0xDD, 0x005D},  // Oem6 -> bracketright
    {0xDE, 0x0027},  // Oem7 -> apostrophe
    {0xE2, 0x003C},  // Oem102 -> less
};

// Virtual-key code and the set 1 scan code of the key at its place on a US
// PC keyboard.
constexpr std::pair<std::uint16_t, platform::ScanKey> kPositionedKeys[] = {
    {0xBA, {0x27, false}},  // Oem1, right of L
    {0xBB, {0x0D, false}},  // OemPlus, left of Backspace
    {0xBC, {0x33, false}},  // OemComma
    {0xBD, {0x0C, false}},  // OemMinus
    {0xBE, {0x34, false}},  // OemPeriod
    {0xBF, {0x35, false}},  // Oem2, left of right Shift
    {0xC0, {0x29, false}},  // Oem3, left of 1
    {0xDB, {0x1A, false}},  // Oem4, right of P
    {0xDC, {0x2B, false}},  // Oem5, above Enter
    {0xDD, {0x1B, false}},  // Oem6
    {0xDE, {0x28, false}},  // Oem7, right of Oem1
    {0xE2, {0x56, false}},  // Oem102, right of left Shift
    {0xA5, {0x38, true}},   // RMenu: right Alt, AltGr where the layout has one
};

}  // namespace

std::optional<platform::ScanKey> position_of_virtual_key(std::uint16_t vk) {
  for (const auto& [code, key] : kPositionedKeys)
    if (code == vk) return key;
  return std::nullopt;
}

std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t vk) {
  if (vk >= 0x30 && vk <= 0x39) return 0x30u + (vk - 0x30u);     // 0..9
  if (vk >= 0x41 && vk <= 0x5A) return 0x61u + (vk - 0x41u);     // A..Z -> a..z
  if (vk >= 0x60 && vk <= 0x69) return 0xFFB0u + (vk - 0x60u);   // Numpad0..9 -> KP_0..9
  if (vk >= 0x70 && vk <= 0x87) return 0xFFBEu + (vk - 0x70u);   // F1..F24
  for (const auto& [code, keysym] : kNamedKeys)
    if (code == vk) return keysym;
  return std::nullopt;
}

}  // namespace quenlo::input
