// JSON text as the record reader takes it: syntax, nesting, strings, numbers,
// and the line and column that every message ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record/messages.h"
#include "core/base.h"
#include "base/record/record.h"
#include "record_cases.h"
#include "state/tab_config.h"

namespace corvix {
namespace {

struct TextCase {
  const char* what;
  std::string text;
  std::string error;  // empty: the text reads
};

std::string nested_unknown_member(int arrays) {
  return R"({"id":"a","name":"b","x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(RecordText, SyntaxAndPositions) {
  const std::vector<TextCase> cases = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"only whitespace", " \n\t\r", "EOF while parsing a value at line 2 column 2"},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"a\",\"name\":\"b\"}", "expected value at line 1 column 1"},
      {"trailing characters", R"({"id":"a","name":"b"} x)", "trailing characters at line 1 column 23"},
      {"trailing whitespace", "{\"id\":\"a\",\"name\":\"b\"} \r\n\t ", ""},
      {"trailing comma in object", R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {"comment", R"({/*x*/"id":"a"})", "key must be a string at line 1 column 2"},
      {"missing colon", R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {"missing comma", R"({"id":"a" "name":"b"})", "expected `,` or `}` at line 1 column 11"},
      {"unclosed object", R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {"unclosed string", R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {"NaN", R"({"id":"a","name":"b","x":NaN})", "expected value at line 1 column 26"},
      {"bad literal", R"({"id":"a","name":"b","x":nul})", "expected ident at line 1 column 29"},
      {"trailing comma in skipped array", R"({"id":"a","name":"b","x":[1,]})", "expected value at line 1 column 29"},
      {"leading zero", R"({"id":"a","name":"b","x":01})", "invalid number at line 1 column 27"},
      {"fraction without digits", R"({"id":"a","name":"b","x":1.})", "invalid number at line 1 column 28"},
      {"exponent without digits", R"({"id":"a","name":"b","x":1e})", "invalid number at line 1 column 28"},
      {"skipped huge number", R"({"id":"a","name":"b","x":-1.5e999999})", ""},
      {"raw tab in a string", "{\"id\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"invalid escape", R"({"id":"\x"})", "invalid escape at line 1 column 9"},
      {"bad unicode escape", R"({"id":"\u12"})", "invalid escape at line 1 column 13"},
      {"unicode escape cut short", R"({"id":"\u12)", "EOF while parsing a string at line 1 column 11"},
      {"lone trailing surrogate", R"({"id":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {"unpaired leading surrogate", R"({"id":"\ud800x"})", "unexpected end of hex escape at line 1 column 14"},
      {"invalid UTF-8", "{\"id\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
      {"overlong UTF-8", "{\"id\":\"\xc0\xaf\"}", "invalid unicode code point at line 1 column 10"},
      {"UTF-8 surrogate", "{\"id\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 11"},
      {"escaped key", R"({"\u0069d":"a","name":"b"})", ""},
      {"positions count lines and bytes", "{\n  \"id\": \"é\"\n}", "missing field `name` at line 3 column 1"},
      {"127 levels", nested_unknown_member(126), ""},
      {"128 levels", nested_unknown_member(127), "recursion limit exceeded at line 1 column 152"},
  };
  for (const auto& c : cases) {
    testing::expect_outcome(tab_config_from_json_text(c.text), c.error, c.what);
  }
}

TEST(RecordText, StringsAreDecoded) {
  const auto tab = tab_config_from_json_text(R"({"id":"t\u00e9\n\"\\\/\ud83d\ude00","name":"桌面"})");
  ASSERT_TRUE(tab.ok()) << tab.error();
  EXPECT_EQ(tab.value().id, "té\n\"\\/😀");
  EXPECT_EQ(tab.value().name, "桌面");
}

TEST(RecordText, NumbersKeepTheirKind) {
  struct NumberCase {
    const char* text;
    std::string error;
  };
  // Only integers of the member's width are taken; the message names what was met.
  const std::vector<NumberCase> cases = {
      {"0", ""},
      {"65535", ""},
      {"65536", "invalid value: integer `65536`, expected u16 at line 1 column 36"},
      {"-1", "invalid value: integer `-1`, expected u16 at line 1 column 33"},
      {"-0", "invalid type: floating point `-0.0`, expected u16 at line 1 column 33"},
      {"22.0", "invalid type: floating point `22.0`, expected u16 at line 1 column 35"},
      {"2.2e1", "invalid type: floating point `22.0`, expected u16 at line 1 column 36"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u16 at line 1 column 51"},
      {"1e400", "number out of range at line 1 column 36"},
      {"\"22\"", "invalid type: string \"22\", expected u16 at line 1 column 35"},
      {"true", "invalid type: boolean `true`, expected u16 at line 1 column 35"},
      {"[]", "invalid type: sequence, expected u16 at line 1 column 31"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"id":"a","name":"b","sshPort":)") + c.text + "}";
    testing::expect_outcome(tab_config_from_json_text(text), c.error, c.text);
  }
}

TEST(RecordText, DoublesInMessagesAreShortest) {
  const std::vector<std::pair<double, std::string>> cases = {
      {22.0, "22.0"},         {2.5, "2.5"},          {-0.0, "-0.0"},  {0.001, "0.001"},
      {1e-7, "1e-7"},         {1.5e-7, "1.5e-7"},   {1e15, "1000000000000000.0"},
      {1e16, "1e16"},         {1e300, "1e300"},      {123456.789, "123456.789"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(record::format_double(value), text);
}

}  // namespace
}  // namespace corvix
