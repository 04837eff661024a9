// The programs and scripts a test runs, named by a path relative to the build
// folder (zembrik_test_paths in the top CMakeLists.txt): no absolute path is
// compiled into a test, so that a clone in another folder reuses the compiler
// cache's objects.
#pragma once

#include <filesystem>
#include <string>

namespace zembrik::testing {

// `relative` under the build folder that holds the running test program: the
// nearest folder above the program with a CMakeCache.txt.
inline std::string build_path(const char* relative) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (int up = 0; up < 32 && folder.has_relative_path(); ++up, folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt", error)) return (folder / relative).lexically_normal().string();
  }
  return relative;
}

}  // namespace zembrik::testing
