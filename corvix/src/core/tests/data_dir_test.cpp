// The data directory at its first use in a process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/data_dir.h"
#include "store_fixture.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, TemporariesLeftByACrashAreRemovedAtFirstUse) {
  testing::TempDataHome home;
  const fs::path dir = home.root() / std::string(store::kAppId);
  fs::create_directories(dir);
  const fs::path left = dir / "corvix-state.json.tmp-0a1b2c3d4e5f";
  std::ofstream(left) << "{";
  const std::time_t hour_ago = std::time(nullptr) - 3600;
  const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
  const fs::path fresh = dir / "tab-history.json.tmp-zyxwvutsrqpo";  // a write under way
  std::ofstream(fresh) << "[";

  EXPECT_EQ(store::data_dir(), dir);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
}  // namespace corvix
