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
#include "transfer/common/local_tree.h"
#include "transfer/common/progress.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

struct TreeCounts {
  std::uint32_t files = 0;
  std::uint32_t dirs = 0;     // below the root
  std::uint32_t skipped = 0;  // left out or failed
};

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
