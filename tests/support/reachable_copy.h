// A copy of a built program that another user can reach and run, for tests
// that start it as that user: the build folder may lie in a folder only its
// owner may enter (a clone in root's home). The copy stands in a fresh
// folder of its own (mode 0755) in the first of the temporary folders that
// lets the user through and allows running programs; it is removed with
// the object. The programs copied link no library of the build folder.
#pragma once

#include <stdlib.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/piped_child.h"

namespace zembrik::testing {

class ReachableCopy {
 public:
  // The copy; null with the reason in `why` when no such folder can be made.
  static std::unique_ptr<ReachableCopy> make(const std::filesystem::path& program, const platform::ChildIdentity& who,
                                             std::string& why) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    why = "no temporary folder lets uid " + std::to_string(who.uid) + " run a program:";
    for (const fs::path& parent : {error ? fs::path("/tmp") : temporary, fs::path("/tmp"), fs::path("/var/tmp"),
                                  fs::path("/dev/shm")}) {
      struct statvfs mount {};
      if (::statvfs(parent.c_str(), &mount) != 0 || (mount.f_flag & ST_NOEXEC) != 0) {
        why += " " + parent.string() + " (missing or noexec)";
        continue;
      }
      std::string pattern = (parent / "zembrik-reach-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) {
        why += " " + parent.string() + " (cannot make a folder)";
        continue;
      }
      std::unique_ptr<ReachableCopy> copy(new ReachableCopy(pattern));
      const fs::path target = copy->folder_ / program.filename();
      fs::permissions(copy->folder_, fs::perms(0755), error);
      if (!error) fs::copy_file(program, target, error);
      if (!error) fs::permissions(target, fs::perms(0755), error);
      if (error) {
        why += " " + parent.string() + " (" + error.message() + ")";
        continue;
      }
      if (const auto barrier = platform::first_barrier(target, who)) {
        why += " " + parent.string() + " (blocked at " + barrier->string() + ")";
        continue;
      }
      copy->path_ = target;
      return copy;
    }
    return nullptr;
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  ~ReachableCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ReachableCopy(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace zembrik::testing
