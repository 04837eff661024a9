#include "base/record/text_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte that is escaped, and some that are not, at every place of the
// first three 16-byte blocks of a string.
TEST(TextWriter, EscapesEachByteWhereverItStands) {
  const struct {
    std::string_view byte;
    std::string_view written;
  } cases[] = {
      {{"\0", 1}, "\\u0000"}, {"\x01", "\\u0001"}, {"\b", "\\b"},     {"\t", "\\t"},    {"\n", "\\n"},
      {"\f", "\\f"},          {"\r", "\\r"},       {"\x1b", "\\u001b"}, {"\x1f", "\\u001f"}, {"\"", "\\\""},
      {"\\", "\\\\"},         {" ", " "},          {"/", "/"},        {"\x7f", "\x7f"}, {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < 48; ++at) {
      const std::string before(at, 'a');
      const std::string after(at % 7 + 16, 'b');
      zembrik::record::TextWriter w(zembrik::record::Style::compact);
      w.string(before + std::string(c.byte) + after + std::string(c.byte));
      EXPECT_EQ(w.take(), "\"" + before + std::string(c.written) + after + std::string(c.written) + "\"")
          << int(static_cast<unsigned char>(c.byte[0])) << " at " << at;
    }
  }
}

}  // namespace
