// The file relay's file-list rules in tables: uri-lists, the relay folder test,
// copy suffixes, the visiting order and the nested-entry filter.
#include "rdp/clip/file_list.h"

#include <gtest/gtest.h>

namespace corvix::rdp::clip {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, ReadsLocalFileUrisOnly) {
  struct Case { std::string text; std::optional<Paths> paths; };
  for (const Case& c : {
           Case{"file:///tmp/a%20b.txt\r\nfile://localhost/tmp/c\r\n", Paths{"/tmp/a b.txt", "/tmp/c"}},
           {"# comment\nfile:///x\n\n", Paths{"/x"}},
           {"FILE:///x", Paths{"/x"}},
           {"", Paths{}},
           {"file://other.host/x", std::nullopt},
           {"https://example.com/x", std::nullopt},
           {"file:///a%00b", std::nullopt},
           {"file:///a%zz", std::nullopt},
           {"file:x", std::nullopt},
       })
    EXPECT_EQ(parse_uri_list(c.text), c.paths) << c.text;
  const Paths odd{"/tmp/with space/ü#%?.txt"};
  EXPECT_EQ(uri_list_text(odd), "file:///tmp/with%20space/%C3%BC%23%25%3F.txt\r\n");
  EXPECT_EQ(parse_uri_list(uri_list_text(odd)), odd);
}

TEST(BridgeFolderPath, OnlyPathsBelowTheFolderWithoutDotComponents) {
  const std::string folder = "/run/user/1000/ZembrikShellRdpClip";
  struct Case { std::string path; std::optional<std::string> relative; };
  for (const Case& c : {
           Case{folder + "/a.txt", "a.txt"},
           {folder + "/d/e", "d/e"},
           {folder, std::nullopt},
           {folder + "/", std::nullopt},
           {folder + "Other/a", std::nullopt},
           {folder + "/../x", std::nullopt},
           {folder + "/d/../../x", std::nullopt},
           {folder + "/./a", std::nullopt},
           {folder + "//a", std::nullopt},
           {"/run/user/1000/zembrikshellrdpclip/a", std::nullopt},
       })
    EXPECT_EQ(relative_to_folder(c.path, folder), c.relative) << c.path;
  EXPECT_EQ(relative_to_folder(folder + "/a", folder + "/"), "a");
}

TEST(CopySuffix, StripsOnlyAnUnderscoreAndDigitsEnding) {
  struct Case { std::string path; std::optional<std::string> clean; };
  for (const Case& c : {
           Case{"report.docx_2", "report.docx"}, {"photos_12", "photos"}, {"a_b_3", "a_b"},
           {"/f/report.txt_1", "/f/report.txt"}, {"data_2023.csv", std::nullopt}, {"_3", std::nullopt},
           {"/f/_3", std::nullopt}, {"x_", std::nullopt}, {"x_1a", std::nullopt}, {"plain", std::nullopt},
           {"dir_1/name", std::nullopt},
       })
    EXPECT_EQ(strip_copy_suffix(c.path), c.clean) << c.path;
}

TEST(Batch, ShortestFirstRewriteAndNestedEntries) {
  const Paths listed{"photos_2/sub", "photos_2", "x_1", "photos_2/a.jpg"};
  EXPECT_EQ(shortest_first(listed), (std::vector<std::size_t>{2, 1, 0, 3}));

  Paths entries = listed;
  entries[1] = "photos";
  rewrite_below(entries, "photos_2", "photos");
  EXPECT_EQ(entries, (Paths{"photos/sub", "photos", "x_1", "photos/a.jpg"}));
  EXPECT_EQ(without_nested(entries), (Paths{"photos", "x_1"}));
  // A sibling whose name only begins with another entry's name stays; equal entries both stay.
  EXPECT_EQ(without_nested({"a", "ab/c", "a", "a/b"}), (Paths{"a", "ab/c", "a"}));
}

}  // namespace
}  // namespace corvix::rdp::clip
