#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(UnicodeText, LowerCaseMapsAsTheRootLocaleDoes) {
  const struct {
    std::string_view text;
    std::string_view lower;
  } cases[] = {
      {"", ""},
      {"Main-Host", "main-host"},
      {"ΟΔΟΣ", "οδος"},             // final sigma
      {"İSTANBUL", "i̇stanbul"},     // dotted capital I, without a Turkish mapping
      {"ÄÖÜ ẞ", "äöü ß"},
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},  // an ill-formed byte reads as U+FFFD
      {"\xF0\x9D\x90\x80", "\xF0\x9D\x90\x80"},  // outside the BMP, no lower case
  };
  for (const auto& c : cases) EXPECT_EQ(zembrik::to_lower(c.text), c.lower) << c.text;
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xC2\xA0 name \xE3\x80\x80", "name"},       // no-break space, ideographic space
      {"\xE2\x80\x8B" "name", "\xE2\x80\x8B" "name"},  // zero width space is not white space
      {" a b ", "a b"},
      {" \xFF ", "\xFF"},                            // ill-formed bytes stay
      {"x\xE2\x80\xA8", "x"},                        // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(zembrik::trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
