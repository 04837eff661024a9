// The local side of a download: a descriptor of the folder the user chose,
// and every folder and file below it reached from that descriptor one
// component at a time, never through a link (O_NOFOLLOW | O_DIRECTORY at each
// step), so a link that already stands in the folder is never written through.
// The chosen path itself may pass through links: the user picked it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

// A local path given by a caller: refused when it is empty, relative or
// holds a NUL byte (the system would see only the part before it).
Status check_local_argument(const std::filesystem::path& path);

class LocalFolder {
 public:
  // The folder at `path`, made with its missing parents when `create` is set.
  static Result<LocalFolder> open(const std::filesystem::path& path, bool create);

  // The folder `relative` ("/"-separated) below this one. Each component must
  // be a plain name (not "", "." or ".."); a missing one is made when
  // `create` is set; a link or a file in the way fails.
  Result<LocalFolder> below(std::string_view relative, bool create) const;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  LocalFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;  // O_PATH
  std::filesystem::path path_;  // for messages and reopening
};

// Removes `name` in the folder `folder_fd` and, when it is a folder,
// everything below it, never through a link (a link is removed itself).
// Fails with the first error, after removing what it could.
Status remove_beneath(int folder_fd, const std::string& name);

// What stands at `name` in `folder` may be replaced by a download: nothing,
// or a regular file (not a link, a FIFO, a device or a folder).
Status check_replaceable(const LocalFolder& folder, const std::string& name);

}  // namespace platform
