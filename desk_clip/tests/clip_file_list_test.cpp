// The FileList text: what is written, and which received texts are read as
// which entries or refused whole.
#include "desk_clip/clip_file_list.h"

#include <gtest/gtest.h>

namespace desk_clip {
namespace {

TEST(ClipFileListText, WrittenListsReadBackEntryForEntry) {
  const std::vector<ClipFileEntry> entries{{"/home/u/proj", "proj", 0, true},
                                           {"/home/u/proj/m c.txt", "proj\\m c.txt", 12345678901ULL, false}};
  const std::string text = file_list_text(entries);
  EXPECT_EQ(text, "2\n/home/u/proj\tproj\t0\tD\n/home/u/proj/m c.txt\tproj\\m c.txt\t12345678901\tF\n");
  const auto back = parse_file_list(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].source_path, "/home/u/proj/m c.txt");
  EXPECT_EQ((*back)[1].rel_name, "proj\\m c.txt");
  EXPECT_EQ((*back)[1].size, 12345678901ULL);
  EXPECT_TRUE((*back)[0].is_dir);
  EXPECT_EQ(file_list_text({}), "0\n");
}

TEST(ClipFileListText, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> entries;
    bool first_is_dir = false;
  };
  const Case cases[] = {
      {"empty list", "0\n", 0},
      {"count with CR and spaces", " 2\r\na\tb\t1\tF\nc\td\t0\tD\n", 2},
      {"a fourth field D with CR is a file", "1\na\tb\t1\tD\r\n", 1, false},
      {"exactly D is a folder", "1\na\tb\t0\tD\textra\n", 1, true},
      {"plus sign", "+1\na\tb\t+7\tF\n", 1},
      {"lines after the counted ones", "1\na\tb\t1\tF\nnot a line\n", 1},
      {"too few lines", "3\na\tb\t1\tF\nc\td\t1\tF\n", std::nullopt},
      {"three fields", "1\na\tb\t1\n", std::nullopt},
      {"size with space", "1\na\tb\t 1\tF\n", std::nullopt},
      {"size overflow", "1\na\tb\t18446744073709551616\tF\n", std::nullopt},
      {"largest size", "1\na\tb\t18446744073709551615\tF\n", 1},
      {"negative count", "-1\n", std::nullopt},
      {"count overflow", "99999999999999999999999\n", std::nullopt},
      {"huge count, few lines", "4000000000\na\tb\t1\tF\n", std::nullopt},
      {"not UTF-8", "1\na\xff\tb\t1\tF\n", std::nullopt},
      {"no count", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_file_list(c.text);
    ASSERT_EQ(got.has_value(), c.entries.has_value());
    if (!got) continue;
    EXPECT_EQ(got->size(), *c.entries);
    if (!got->empty()) {
      EXPECT_EQ(got->front().is_dir, c.first_is_dir);
    }
  }
}

}  // namespace
}  // namespace desk_clip
