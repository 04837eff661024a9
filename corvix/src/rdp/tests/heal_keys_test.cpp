#include "rdp/heal_keys.h"

#include <gtest/gtest.h>

namespace corvix::rdp {
namespace {

using platform::ScanKey;

TEST(HealKey, BrowserCodesAsKeyboardPositions) {
  struct Case { const char* code; std::optional<ScanKey> key; };
  for (const Case& c : {
           Case{"KeyA", ScanKey{0x1E, false}}, {"KeyZ", ScanKey{0x2C, false}}, {"Digit0", ScanKey{0x0B, false}},
           {"Digit1", ScanKey{0x02, false}}, {"Numpad7", ScanKey{0x47, false}}, {"Numpad0", ScanKey{0x52, false}},
           {"NumpadEnter", ScanKey{0x1C, true}}, {"Enter", ScanKey{0x1C, false}}, {"NumpadDivide", ScanKey{0x35, true}},
           {"Slash", ScanKey{0x35, false}}, {"F1", ScanKey{0x3B, false}}, {"F10", ScanKey{0x44, false}},
           {"F12", ScanKey{0x58, false}}, {"ArrowUp", ScanKey{0x48, true}}, {"Home", ScanKey{0x47, true}},
           {"Pause", ScanKey{0x45, true}}, {"ContextMenu", ScanKey{0x5D, true}}, {"IntlBackslash", ScanKey{0x56, false}},
           // Unmapped: beyond F12, a code that does not fit its row, modifiers, lower case.
           {"F13", std::nullopt}, {"F0", std::nullopt}, {"F01", std::nullopt}, {"Key1", std::nullopt},
           {"Keya", std::nullopt}, {"KeyAB", std::nullopt}, {"Digit10", std::nullopt}, {"NumpadEqual", std::nullopt},
           {"ShiftLeft", std::nullopt}, {"ControlRight", std::nullopt}, {"", std::nullopt},
       })
    EXPECT_EQ(heal_key(c.code), c.key) << c.code;
}

}  // namespace
}  // namespace corvix::rdp
