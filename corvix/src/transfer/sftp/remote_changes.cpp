#include "transfer/sftp/remote_changes.h"

#include <vector>

#include "ssh/exec/shell_quote.h"
#include "transfer/common/peer_names.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::transfer::sftp {

namespace {

using ssh::shell_quote;

constexpr std::size_t kMaxWalkEntries = 1'000'000;

Status run(const SshTab& tab, const std::string& command) {
  auto ran = ssh_run_command(tab, command);
  if (!ran) return Error{ran.error()};
  return {};
}

std::string octal(std::uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return digits;
}

// Breadth first; files and links go as they are found, folders last, deepest
// first. Links are never followed: a folder is entered only when its own
// attributes (not a link's target) say it is one.
Status remove_tree(SftpSession& sftp, const std::string& root) {
  auto own = sftp.lstat(root);
  if (own && own.value().is_link()) {
    if (auto removed = sftp.remove(root); !removed) return Error{"Failed to remove remote file " + root + ": " + removed.error()};
    return {};
  }
  std::vector<std::string> dirs{root};
  std::size_t seen = 0;
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    const std::string dir = dirs[at];
    // A folder swapped for a link since it was listed is removed as the link, never entered.
    if (at > 0)
      if (auto attrs = sftp.lstat(dir); attrs && !attrs.value().is_dir()) {
        if (auto removed = sftp.remove(dir); !removed)
          return Error{"Failed to remove remote file " + dir + ": " + removed.error()};
        dirs.erase(dirs.begin() + static_cast<std::ptrdiff_t>(at--));
        continue;
      }
    auto listed = sftp.list(dir);
    if (!listed) return Error{"Failed to read remote directory " + dir + ": " + listed.error()};
    for (const SftpEntry& entry : listed.value()) {
      if (entry.name == "." || entry.name == "..") continue;
      if (!is_safe_peer_name(entry.name))
        return Error{"Failed to read remote directory " + dir + ": the server sent an unsafe name"};
      if (++seen > kMaxWalkEntries) return Error{"Failed to read remote directory " + dir + ": too many entries"};
      const std::string child = join_remote_path(dir, entry.name);
      if (entry.attrs.is_dir()) {
        dirs.push_back(child);
      } else if (auto removed = sftp.remove(child); !removed) {
        return Error{"Failed to remove remote file " + child + ": " + removed.error()};
      }
    }
  }
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir)
    if (auto removed = sftp.rmdir(*dir); !removed)
      return Error{"Failed to remove remote directory " + *dir + ": " + removed.error()};
  return {};
}

// The entry a path names: its folder resolved, its last component kept as it is (no link followed).
Result<std::string> entry_identity(SftpSession& sftp, const std::string& path) {
  auto split = split_remote_file_path(path);
  if (!split) return Error{split.error()};
  auto folder = sftp.realpath(split.value().first);
  if (!folder) return Error{folder.error()};
  return join_remote_path(folder.value(), split.value().second);
}

Status sftp_rename(SftpSession& sftp, const std::string& from, const std::string& to) {
  auto first = sftp.rename(from, to);
  if (first) return {};
  const Error failed{"Failed to rename remote file: " + first.error()};
  // Only an existing target that is no folder and not the source itself may go.
  auto source = sftp.lstat(from);
  auto target = sftp.lstat(to);
  if (!source || !target || target.value().is_dir()) return failed;
  auto source_id = entry_identity(sftp, from);
  auto target_id = entry_identity(sftp, to);
  if (!source_id || !target_id || source_id.value() == target_id.value()) return failed;
  if (auto replaced = sftp_replace_by_rename(sftp, from, to); !replaced)
    return Error{"Failed to rename remote file: " + replaced.error()};
  return {};
}

// The owner pair for a request: a missing id is the entry's current one, never made up.
Status fill_owner(SftpSession& sftp, const std::string& path, SftpAttrs& attrs) {
  if (!attrs.uid && !attrs.gid) return {};
  if (attrs.uid && attrs.gid) return {};
  auto current = sftp.stat(path);
  if (!current) return Error{current.error()};
  if (!current.value().uid || !current.value().gid) return Error{"the server did not report the current owner"};
  if (!attrs.uid) attrs.uid = current.value().uid;
  if (!attrs.gid) attrs.gid = current.value().gid;
  return {};
}

Result<std::unique_ptr<SftpSession>> open_sftp(const SshTab& tab) { return SftpSession::open(tab.connection()); }

}  // namespace

Status remove_remote(const SshTab& tab, const std::string& path, bool is_dir) {
  const std::string target = remote_bytes(path);
  Status removed;
  if (tab.uses_scp()) {
    removed = run(tab, (is_dir ? "rm -rf -- " : "rm -f -- ") + shell_quote(target));
  } else {
    auto session = open_sftp(tab);
    if (!session) return Error{session.error()};
    if (is_dir) {
      removed = remove_tree(*session.value(), target);
    } else if (auto gone = session.value()->remove(target); !gone) {
      removed = Error{"Failed to remove remote file: " + gone.error()};
    }
  }
  if (removed) tab.dirs().forget_below(tab.id(), target);
  return removed;
}

Status rename_remote(const SshTab& tab, const std::string& old_path, const std::string& new_path) {
  const std::string from = remote_bytes(old_path);
  const std::string to = remote_bytes(new_path);
  Status renamed;
  if (tab.uses_scp()) {
    renamed = run(tab, "mv -f -- " + shell_quote(from) + " " + shell_quote(to));
  } else {
    auto session = open_sftp(tab);
    if (!session) return Error{session.error()};
    renamed = sftp_rename(*session.value(), from, to);
  }
  if (renamed) tab.dirs().forget_below(tab.id(), from);
  return renamed;
}

Status set_remote_stat(const SshTab& tab, const std::string& path, const ModeChange& change) {
  const std::string target = remote_bytes(path);
  if (tab.uses_scp()) {
    if (change.perms)
      if (auto changed = run(tab, "chmod -- " + octal(*change.perms) + " " + shell_quote(target)); !changed) return changed;
    // "uid:" would also set the user's login group: an id given alone is written alone.
    if (change.uid || change.gid) {
      const std::string owner = (change.uid ? std::to_string(*change.uid) : "") +
                                (change.gid ? ":" + std::to_string(*change.gid) : "");
      return run(tab, "chown " + owner + " -- " + shell_quote(target));
    }
    return {};
  }
  auto session = open_sftp(tab);
  if (!session) return Error{session.error()};
  SftpAttrs attrs;
  attrs.permissions = change.perms;
  attrs.uid = change.uid;
  attrs.gid = change.gid;
  Status set = fill_owner(*session.value(), target, attrs);
  if (set) set = session.value()->setstat(target, attrs);
  if (!set) return Error{"Failed to set remote metadata: " + set.error()};
  return {};
}

Status make_remote_dir(const SshTab& tab, const std::string& path) {
  const std::string target = remote_bytes(path);
  if (tab.uses_scp()) return run(tab, "mkdir -p -- " + shell_quote(target));
  auto session = open_sftp(tab);
  if (!session) return Error{session.error()};
  if (auto made = session.value()->mkdir(target); !made) return Error{"Failed to create remote directory: " + made.error()};
  std::string known = target;
  while (known.size() > 1 && known.back() == '/') known.pop_back();
  tab.dirs().remember_dir(tab.id(), known);
  return {};
}

Status touch_remote(const SshTab& tab, const std::string& path) {
  const std::string target = remote_bytes(path);
  if (tab.uses_scp()) return run(tab, "touch -- " + shell_quote(target));
  auto session = open_sftp(tab);
  if (!session) return Error{session.error()};
  auto handle = session.value()->open_file(target, kSftpWrite | kSftpCreate);
  if (!handle) return Error{"Failed to create remote file: " + handle.error()};
  if (auto closed = session.value()->close(handle.value()); !closed) return Error{"Failed to close remote file: " + closed.error()};
  return {};
}

}  // namespace corvix::transfer::sftp
