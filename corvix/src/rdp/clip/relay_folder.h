// The clipboard file relay's folder, in a private place of this user, and the
// file operations inside it. Every operation walks from the folder's own
// descriptor one component at a time and never follows a symbolic link: a
// link planted in the folder is renamed or removed as a link, never entered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace corvix::rdp::clip {

inline constexpr std::string_view kRelayFolderName = "ZembrikShellRdpClip";

// Where the relay folder lies: the platform's private folder of this user.
using platform::private_folder;

enum class Kind { none, folder, other };

class RelayFolder {
 public:
  // The folder as it is now; an error when it is missing or not a real folder.
  static Result<RelayFolder> open(const std::filesystem::path& path);

  // What lies at a path relative to the folder ("a/b"); none also when an
  // inner component is not a real folder.
  Kind kind(const std::string& relative) const;
  // Renames within the folder: a file replaces what is at `to`, a folder only
  // takes a free name.
  Status move(const std::string& from, const std::string& to) const;
  // Moves the contents of folder `from` into folder `to`, then removes `from`.
  Status merge(const std::string& from, const std::string& to) const;
  // A folder with all it holds, anything else as one entry.
  Status remove(const std::string& relative) const;

 private:
  explicit RelayFolder(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// Removes the folder with everything in it (links are removed, not entered)
// and makes it again with mode 0700.
Status purge_folder(const std::filesystem::path& path);

}  // namespace corvix::rdp::clip
