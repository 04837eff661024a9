// The staging root in the cache folder: where it lies, how it is made, the
// batches held while they live and the leftovers a start removes.
#include "desk_clip/staged_batches.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace desk_clip {
namespace {

namespace fs = std::filesystem;

// Sets the variable for the test's length, restoring it after.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

TEST(StagingRoot, LiesInTheCacheFolderUnderTheProgramsName) {
  struct Case {
    const char* cache;
    const char* home;
    std::optional<fs::path> root;
  };
  for (const Case& c : {Case{"/c", "/h", "/c/com.example.p/ZembrikDeskClip"},
                        {nullptr, "/h", "/h/.cache/com.example.p/ZembrikDeskClip"},
                        {"relative", "/h", "/h/.cache/com.example.p/ZembrikDeskClip"},
                        {"", "/h", "/h/.cache/com.example.p/ZembrikDeskClip"}}) {
    const Variable cache("XDG_CACHE_HOME", c.cache), home("HOME", c.home);
    const auto root = staging_root_path("com.example.p");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root.value(), c.root) << (c.cache ? c.cache : "(none)");
  }
}

class Staging : public ::testing::Test {
 protected:
  zembrik::testing::TempFolder temp;
  const Variable cache{"XDG_CACHE_HOME", (temp / "cache").c_str()};
  const fs::path root = temp / "cache" / "p" / "ZembrikDeskClip";
};

TEST_F(Staging, TheRootIsMadeForThisUserAloneAndALinkIsRefused) {
  auto opened = StagingRoot::open("p");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened.value()->path(), root);
  for (const fs::path& folder : {temp / "cache", temp / "cache" / "p", root})
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;
  fs::permissions(root, fs::perms(0755));
  ASSERT_TRUE(StagingRoot::open("p"));
  EXPECT_EQ(mode_of(root), fs::perms::owner_all) << "narrowed";

  fs::create_directories(temp / "elsewhere");
  fs::create_directories(temp / "cache" / "q");
  fs::create_directory_symlink(temp / "elsewhere", temp / "cache" / "q" / "ZembrikDeskClip");
  EXPECT_FALSE(StagingRoot::open("q"));
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST_F(Staging, ABatchIsHeldWhileItLivesAndALeftoverGoesAtTheNextStart) {
  auto first = StagingRoot::open("p").value();
  auto live = first->make_batch(42).value();
  auto next = first->make_batch(42).value();
  EXPECT_EQ(live->folder().path(), root / "42");
  EXPECT_EQ(next->folder().path(), root / "43") << "the next free number";
  EXPECT_EQ(mode_of(root / "42"), fs::perms::owner_all);
  std::ofstream(root / "42" / "kept.txt") << "still on the clipboard";

  // What a process that ended left, beside a batch that still lives.
  fs::create_directories(root / "7" / "deep" / "er");
  std::ofstream(root / "7" / "deep" / "er" / "f") << "left";
  const fs::path outside = temp / "outside.txt";
  std::ofstream(outside) << "not ours";
  fs::create_symlink(outside, root / "7" / "link");
  fs::create_directory_symlink(temp.path(), root / "7" / "folder-link");
  fs::create_directories(root / "not-a-batch");

  ASSERT_TRUE(StagingRoot::open("p"));
  EXPECT_FALSE(fs::exists(root / "7"));
  EXPECT_TRUE(fs::is_regular_file(root / "42" / "kept.txt"));
  EXPECT_TRUE(fs::is_directory(root / "43"));
  EXPECT_TRUE(fs::is_directory(root / "not-a-batch"));
  EXPECT_TRUE(fs::is_regular_file(outside));

  live.reset();
  EXPECT_FALSE(fs::exists(root / "42"));
  EXPECT_TRUE(fs::is_directory(root / "43"));
  // A folder that outlives its root object still goes with its batch.
  first.reset();
  next.reset();
  EXPECT_FALSE(fs::exists(root / "43"));
}

}  // namespace
}  // namespace desk_clip
