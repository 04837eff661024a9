// A file received in parts: written under a private name beside its target and
// put in place by rename only once it is whole, so no reader ever sees a part
// under the target's name.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace platform {

class PartialFile {
 public:
  // Creates "<target>.part-<12 random characters>" exclusively (mode 0600,
  // never through a link). Fails with the system's bare error text.
  static Result<PartialFile> create(const std::filesystem::path& target);
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&& other) = delete;
  // Removes the partial file unless it was committed.
  ~PartialFile();

  Status append(std::string_view bytes);
  // Closes the file and renames it the file over the target.
  Status commit();

  const std::filesystem::path& path() const { return path_; }

 private:
  PartialFile(int fd, std::filesystem::path path, std::filesystem::path target)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
};

}  // namespace platform
