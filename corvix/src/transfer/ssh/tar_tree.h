// Folder trees as one tar archive over an exec channel, for tabs that move
// files by SCP. Both ends work in a private staging folder beside the
// destination: an upload unpacks there on the server and is moved into place
// only after the remote tar reported a clean exit; a download is stored whole,
// checked member by member, extracted without owners or set-id bits and then
// moved into place. A failure leaves nothing that looks complete.
#pragma once

#include <filesystem>
#include <string>

#include "core/base.h"
#include "transfer/common/progress.h"
#include "transfer/ssh/sftp_tree.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

// The listed folders and files of `local_dir` land in `remote_dir`, which is created.
Result<TreeCounts> upload_tree_tar(const SshTab& tab, const std::filesystem::path& local_dir,
                                   const TreeListing& listing, const std::string& remote_dir,
                                   const OpProgress* progress);
// The contents of `remote_dir` land in `local_dir`, which is created.
Result<TreeCounts> download_tree_tar(const SshTab& tab, const std::string& remote_dir,
                                     const std::filesystem::path& local_dir, const OpProgress* progress);

}  // namespace corvix::transfer
