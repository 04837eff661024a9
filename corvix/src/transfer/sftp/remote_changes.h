// Changes to remote entries on either road: delete (a folder with everything
// below it), rename, mode and owner, new folders and empty files. Over SFTP
// they never lose an entry the user did not ask to lose; on SCP tabs they run
// quoted remote commands. The cache of created folders forgets what a delete
// or a rename took away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer::sftp {

Status remove_remote(const SshTab& tab, const std::string& path, bool is_dir);
// An existing target is replaced only when the source exists, the target is
// not a folder and the two are not one entry; otherwise the first failure stands.
Status rename_remote(const SshTab& tab, const std::string& old_path, const std::string& new_path);

struct ModeChange {
  std::optional<std::uint32_t> perms;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
};
// Only what is given changes: an owner given alone keeps the entry's other id.
Status set_remote_stat(const SshTab& tab, const std::string& path, const ModeChange& change);

Status make_remote_dir(const SshTab& tab, const std::string& path);
// An existing file keeps its content.
Status touch_remote(const SshTab& tab, const std::string& path);

}  // namespace corvix::transfer::sftp
