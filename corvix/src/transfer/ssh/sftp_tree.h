// Whole folder trees, breadth first: over one SFTP session, or as one tar
// archive on tabs that move files by SCP. Names the server sends are checked
// before use, symbolic links on either side are counted as skipped and never
// followed, and every file is written through a temporary name and moved into
// place only once complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base.h"
#include "transfer/common/progress.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

struct TreeCounts {
  std::uint32_t files = 0;
  std::uint32_t dirs = 0;     // below the root
  std::uint32_t skipped = 0;  // left out or failed
};

struct TreeFileEntry {
  std::string rel_path;     // "/"-separated below the root
  std::string source_path;  // the full local path
  std::uint64_t size = 0;
};

struct TreeListing {
  std::vector<TreeFileEntry> files;
  std::vector<std::string> dirs;  // relative paths, parents first
  std::uint32_t skipped = 0;      // unlistable folders, links and special files
};

// The local tree below `local_dir`, in the order the file system lists it; links are not followed.
TreeListing walk_local_tree(const std::filesystem::path& local_dir);

// The contents of `local_dir` land in `remote_dir`, which is created.
Result<TreeCounts> transfer_upload_tree(const SshTab& tab, const std::filesystem::path& local_dir,
                                        const std::string& remote_dir, const OpProgress* progress);
// The contents of `remote_dir` land in `local_dir`, which is created.
Result<TreeCounts> transfer_download_tree(const SshTab& tab, const std::string& remote_dir,
                                          const std::filesystem::path& local_dir, const OpProgress* progress);

// The text after the last "/" of a remote path (all of it without one).
std::string remote_last_name(const std::string& path);
// A remote folder's child path: "/" + name under "/", else folder + "/" + name.
std::string join_remote_path(const std::string& folder, const std::string& name);

}  // namespace corvix::transfer
