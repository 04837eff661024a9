// The local "tar" program and its private working folder. Tar is started
// through the one child-start path with an argument vector, its output handed
// on as it comes and its standard error kept (bounded); every wait has a time
// limit and the child is always reaped.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"

namespace corvix::transfer {

struct LocalTarLimits {
  std::chrono::milliseconds idle{std::chrono::seconds(60)};  // without output or an end
  std::chrono::milliseconds exit{std::chrono::seconds(30)};  // after its output ended
};

// Runs tar with `arguments`. `output` (when set) hears its standard output;
// its error ends the run and is returned unchanged. Otherwise the failures
// are "Failed to run local tar: " and `failure` followed by its standard error.
Status run_local_tar(const std::vector<std::string>& arguments, const std::string& failure,
                     const std::function<Status(std::string_view)>& output = {}, const LocalTarLimits& limits = {});

// A folder of mode 0700 made under a unique name, removed with all it holds when it goes.
class PrivateFolder {
 public:
  // "<folder>/<prefix>XXXXXX".
  static Result<PrivateFolder> create(const std::filesystem::path& folder, const std::string& prefix);
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A new file of mode 0600, never through a link; fails when the name exists.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvix::transfer
