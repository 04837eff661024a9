// Outgoing clip file lists: components, the common parent, the depth-first
// walk with its bound, links; which received names may be placed in a batch
// folder.
#include "desk_clip/clip_entries.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace desk_clip {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names rel_names(const std::vector<ClipFileEntry>& entries) {
  Names names;
  for (const ClipFileEntry& e : entries) names.push_back(e.rel_name);
  return names;
}

class ClipEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
  }
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }
  void file(const std::string& relative, std::size_t size) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << std::string(size, 'x');
  }
  zembrik::testing::TempFolder temp_;
  fs::path root_;
};

TEST(ClipPaths, SplitAtBothSeparatorsWithoutEmptyComponents) {
  struct Case {
    std::string path;
    Names parts;
  };
  for (const Case& c : {Case{"/home/a/x.txt", {"home", "a", "x.txt"}},
                        {"C:\\Users\\a\\", {"C:", "Users", "a"}},
                        {"//server\\share//dir", {"server", "share", "dir"}},
                        {"/", {}},
                        {"", {}},
                        {"a\\b/c", {"a", "b", "c"}}})
    EXPECT_EQ(path_components(c.path), c.parts) << c.path;
}

TEST(ClipPaths, NamesAreRelativeToTheCommonParent) {
  // Paths that do not exist: files of size 0, named by the parent alone.
  struct Case {
    Names paths;
    Names names;
  };
  for (const Case& c : {
           Case{{"/nowhere/u/a/x.txt"}, {"x.txt"}},
           {{"/nowhere/d/one.txt", "/nowhere/d/two"}, {"one.txt", "two"}},
           {{"/nowhere/a/x", "/elsewhere/b/y"}, {"nowhere\\a\\x", "elsewhere\\b\\y"}},
           {{"/x.txt"}, {"x.txt"}},
           {{"/nowhere/a/b/c", "/nowhere/a/b"}, {"b\\c", "b"}},
           {{"/nowhere//a/", "/nowhere/a\\b"}, {"a", "a\\b"}},
           {{"/nowhere/Case/x", "/nowhere/case/y"}, {"Case\\x", "case\\y"}},
           {{"/nowhere/a", "/"}, {}},
           {{}, {}},
       }) {
    const auto entries = collect_clip_file_entries(c.paths);
    EXPECT_EQ(rel_names(entries), c.names) << ::testing::PrintToString(c.paths);
    for (const ClipFileEntry& e : entries) {
      EXPECT_EQ(e.size, 0u);
      EXPECT_FALSE(e.is_dir);
    }
  }
}

TEST_F(ClipEntries, WalksDepthFirstWithSizesAndKeepsPathsOutsideTheParentByName) {
  file("p/a.txt", 5);
  file("p/sub/b.txt", 7);
  const auto entries = collect_clip_file_entries({at("p/a.txt"), at("p/sub")});
  ASSERT_EQ(entries.size(), 3u);
  struct Want {
    std::string source, rel;
    std::uint64_t size;
    bool dir;
  };
  const Want wanted[] = {{at("p/a.txt"), "a.txt", 5, false}, {at("p/sub"), "sub", 0, true},
                         {at("p/sub/b.txt"), "sub\\b.txt", 7, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].source_path, wanted[i].source);
    EXPECT_EQ(entries[i].rel_name, wanted[i].rel);
    EXPECT_EQ(entries[i].size, wanted[i].size);
    EXPECT_EQ(entries[i].is_dir, wanted[i].dir);
  }

  // Not below the parent: the item and all below it keep their own names.
  std::vector<ClipFileEntry> outside;
  walk_clip_entry(at("p/sub"), at("q"), outside);
  EXPECT_EQ(rel_names(outside), (Names{"sub", "b.txt"}));
  // Without a parent, the source path itself.
  std::vector<ClipFileEntry> bare;
  walk_clip_entry(at("p/a.txt"), "", bare);
  EXPECT_EQ(rel_names(bare), (Names{at("p/a.txt")}));
}

TEST_F(ClipEntries, StopsAtTheEntryBoundAndDoesNotCircleThroughLinks) {
  for (int i = 0; i < 2100; ++i) file("many/f" + std::to_string(i), 1);
  const auto entries = collect_clip_file_entries({at("many")});
  ASSERT_EQ(entries.size(), kMaxClipEntries);
  EXPECT_EQ(entries.front().rel_name, "many");
  EXPECT_TRUE(entries.front().is_dir);

  // A link back up is listed, followed to its folder, and not entered again.
  file("loop/inner/x", 3);
  fs::create_directory_symlink(root_ / "loop", root_ / "loop" / "inner" / "up");
  const auto looped = collect_clip_file_entries({at("loop")});
  Names names = rel_names(looped);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"loop", "loop\\inner", "loop\\inner\\up", "loop\\inner\\x"}));
  // A dangling link: a file of size 0.
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  const auto dangling = collect_clip_file_entries({at("dangling")});
  ASSERT_EQ(dangling.size(), 1u);
  EXPECT_FALSE(dangling[0].is_dir);
  EXPECT_EQ(dangling[0].size, 0u);
}

TEST(ReceivedNames, OnlyNamesThatStayInsideTheBatchFolder) {
  struct Case {
    std::string name;
    std::optional<Names> parts;
  };
  for (const Case& c : {
           Case{"a.txt", Names{"a.txt"}},
           {"dir\\sub\\b.txt", Names{"dir", "sub", "b.txt"}},
           {"dir/b.txt", Names{"dir", "b.txt"}},
           {"with space\\ü.txt", Names{"with space", "ü.txt"}},
           {"", std::nullopt},
           {"/etc/passwd", std::nullopt},
           {"\\share\\x", std::nullopt},
           {"C:\\x", std::nullopt},
           {"c:x", std::nullopt},
           {".", std::nullopt},
           {"..", std::nullopt},
           {"dir\\..\\..\\x", std::nullopt},
           {"dir/./x", std::nullopt},
           {"dir\\\\x", std::nullopt},
           {"dir\\", std::nullopt},
           {std::string("a\0b", 3), std::nullopt},
           {"line\nbreak", std::nullopt},
           {"del\x7f", std::nullopt},
       })
    EXPECT_EQ(received_name_parts(c.name), c.parts) << ::testing::PrintToString(c.name);
}

}  // namespace
}  // namespace desk_clip
