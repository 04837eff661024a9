#include "desk_protocol/virtual_keys.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <map>
#include <set>

namespace desk_protocol {
namespace {

// Every X key symbol below 0x10000 (the table's are all there) and every code.
constexpr std::uint32_t kSymbolSpace = 0x10000;
constexpr std::uint32_t kCodeSpace = 0x10000;

TEST(VirtualKeys, EveryKeyTheViewerSendsIsTypedAsTheSameKey) {
  std::set<std::uint16_t> sent;
  for (std::uint32_t keysym = 0; keysym < kSymbolSpace; ++keysym) {
    const auto vk = virtual_key_of_keysym(keysym);
    if (!vk) continue;
    sent.insert(*vk);
    const auto typed = keysym_of_virtual_key(*vk);
    ASSERT_TRUE(typed) << std::hex << "keysym 0x" << keysym << " sends 0x" << *vk << ", which the agent cannot type";
    EXPECT_EQ(virtual_key_of_keysym(*typed), vk) << std::hex << "keysym 0x" << keysym;
  }
  for (const VirtualKey key : {VirtualKey::a, VirtualKey::f12, VirtualKey::hangul, VirtualKey::clear,
                               VirtualKey::numpad_0, VirtualKey::less_greater})
    EXPECT_TRUE(sent.contains(code_of(key))) << code_of(key);
}

TEST(VirtualKeys, EveryKeyTheAgentTypesReadsBackAsItself) {
  // The viewer sends left and right modifiers as the plain ones.
  const std::map<std::uint16_t, VirtualKey> plain{
      {code_of(VirtualKey::left_shift), VirtualKey::shift},     {code_of(VirtualKey::right_shift), VirtualKey::shift},
      {code_of(VirtualKey::left_control), VirtualKey::control}, {code_of(VirtualKey::right_control), VirtualKey::control},
      {code_of(VirtualKey::left_alt), VirtualKey::alt},         {code_of(VirtualKey::right_alt), VirtualKey::alt}};
  std::size_t typed_count = 0;
  for (std::uint32_t code = 0; code < kCodeSpace; ++code) {
    const auto vk = static_cast<std::uint16_t>(code);
    const auto keysym = keysym_of_virtual_key(vk);
    if (!keysym) continue;
    ++typed_count;
    const auto found = plain.find(vk);
    EXPECT_EQ(virtual_key_of_keysym(*keysym), found == plain.end() ? vk : code_of(found->second))
        << std::hex << "vk 0x" << code << " typed as 0x" << *keysym;
  }
  // Letters, digits, numpad digits, F1-F24 and the named keys.
  EXPECT_EQ(typed_count, 26u + 10 + 10 + 24 + 57);
}

TEST(VirtualKeys, PlacedKeysAndTheirPositionsAgreeBothWays) {
  std::size_t placed = 0;
  std::set<std::uint16_t> letters_and_digits;
  for (std::uint16_t scan_code = 0; scan_code < 0x100; ++scan_code)
    for (const bool extended : {false, true}) {
      const KeyPosition at{scan_code, extended};
      if (const auto vk = virtual_key_at(at)) {
        ++placed;
        EXPECT_EQ(position_of_virtual_key(*vk), at) << std::hex << scan_code;
      }
      if (const auto vk = letter_or_digit_at(at)) {
        EXPECT_FALSE(extended);
        letters_and_digits.insert(*vk);
        const auto keysym = keysym_of_virtual_key(*vk);
        ASSERT_TRUE(keysym) << std::hex << scan_code;
        EXPECT_EQ(virtual_key_of_keysym(*keysym), vk);
      }
    }
  EXPECT_EQ(placed, 13u);
  EXPECT_EQ(letters_and_digits.size(), 36u);
  for (std::uint32_t code = 0; code < kCodeSpace; ++code)
    if (const auto at = position_of_virtual_key(static_cast<std::uint16_t>(code))) {
      EXPECT_EQ(virtual_key_at(*at), code);
      EXPECT_TRUE(keysym_of_virtual_key(static_cast<std::uint16_t>(code))) << std::hex << code;
    }
  EXPECT_EQ(virtual_key_at({0x38, true}), code_of(VirtualKey::right_alt));
  EXPECT_EQ(virtual_key_at({0x38, false}), std::nullopt);  // left Alt names a symbol
  EXPECT_EQ(letter_or_digit_at({0x10}), 'Q');
  EXPECT_EQ(letter_or_digit_at({0x0B}), '0');
}

}  // namespace
}  // namespace desk_protocol
