#include "transfer/ssh/sftp_tree.h"

#include <deque>
#include <system_error>

#include "base/unicode_text.h"
#include "transfer/common/local_files.h"
#include "transfer/common/local_folder.h"
#include "transfer/common/peer_names.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/tar_tree.h"

namespace corvix::transfer {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTreeEntries = 1'000'000;

std::string join_rel(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

}  // namespace

std::string remote_last_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_remote_path(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

Result<TreeCounts> transfer_download_tree(const SshTab& tab, const std::string& remote_dir,
                                          const fs::path& local_dir, const OpProgress* progress) {
  if (tab.uses_scp()) return download_tree_tar(tab, remote_dir, local_dir, progress);
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  TreeCounts counts;
  std::vector<std::string> dirs;
  std::vector<TreeFileEntry> files;
  std::deque<std::pair<std::string, std::string>> queue{{remote_dir, ""}};
  std::size_t path_bytes = 0;
  while (!queue.empty()) {
    const auto [folder, rel] = queue.front();
    queue.pop_front();
    auto listed = sftp.list(folder);
    if (!listed) {
      ++counts.skipped;
      continue;
    }
    for (const SftpEntry& entry : listed.value()) {
      if (entry.name == "." || entry.name == "..") continue;
      if (dirs.size() + files.size() >= kMaxTreeEntries) return Error{"Remote tree holds too many entries"};
      // A name that could leave the chosen folder, and anything but folders and files, stays behind.
      if (!is_safe_peer_name(entry.name) || !(entry.attrs.is_dir() || entry.attrs.is_regular())) {
        ++counts.skipped;
        continue;
      }
      const std::string child_rel = join_rel(rel, entry.name);
      const std::string child = join_remote_path(folder, entry.name);
      path_bytes += child_rel.size() + child.size();
      if (path_bytes > kMaxTreePathBytes) return Error{kTreePathsTooLong};
      if (entry.attrs.is_dir()) {
        dirs.push_back(child_rel);
        queue.emplace_back(child, child_rel);
      } else {
        files.push_back({child_rel, child, entry.attrs.size.value_or(0)});
      }
    }
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  OpProgressTicker ticker{remote_last_name(remote_dir), progress, total, 0, 0, files.size()};
  ticker.report();
  auto root = LocalFolder::open(local_dir, true);
  if (!root) return root.failure().with_context("Failed to create local directory " + local_dir.string());
  for (const auto& d : dirs)
    if (!root.value().below(d, true)) ++counts.skipped;
  for (const TreeFileEntry& file : files) {
    ticker.current = file.rel_path;
    // A file the server would not give is skipped without a report; one this
    // side could not store still counts as done.
    auto handle = sftp.open_file(file.source_path, kSftpRead);
    if (!handle) {
      ++counts.skipped;
      continue;
    }
    std::uint64_t length = file.size;
    bool stored = false;
    if (auto partial = PartialFile::below(root.value(), file.rel_path)) {
      bool local_failed = false;
      auto read = sftp.read_all(handle.value(), 0, [&](std::string_view bytes) -> Status {
        if (auto wrote = partial.value().write(bytes); !wrote) {
          local_failed = true;
          return wrote;
        }
        tab.limiter().throttle(bytes.size());
        return {};
      });
      sftp.close(handle.value());
      if (!read && !local_failed) {
        ++counts.skipped;
        continue;
      }
      if (read) length = read.value();
      stored = read && partial.value().commit();
    } else {
      sftp.close(handle.value());
    }
    if (!stored) ++counts.skipped;
    ticker.doneBytes += length;
    ticker.report();
    ++ticker.doneFiles;
    ticker.report();
  }
  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  return counts;
}

Result<TreeCounts> transfer_upload_tree(const SshTab& tab, const fs::path& local_dir, const std::string& remote_dir,
                                        const OpProgress* progress) {
  const TreeListing listing = walk_local_tree(local_dir);
  if (tab.uses_scp()) return upload_tree_tar(tab, local_dir, listing, remote_dir, progress);
  const auto& [files, dirs, skipped] = listing;
  TreeCounts counts{0, 0, skipped};
  if (auto made = remote_mkdir_p(tab, remote_dir); !made) return made.failure();
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  const std::string root = [&] {
    std::string r = remote_dir;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }();
  for (const std::string& d : dirs) {
    const std::string path = join_remote_path(root, d);
    if (auto made = sftp.mkdir(path); !made) {
      auto attrs = sftp.stat(path);
      if (!attrs || !attrs.value().is_dir()) {
        return made.failure().with_context("Failed to create remote directory " + path);
      }
    }
    tab.dirs().remember_dir(tab.id(), path);
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  OpProgressTicker ticker{decode_utf8_lossy(local_dir.string()), progress, total, 0, 0, files.size()};
  ticker.report();
  // A local file that cannot be read is skipped without a report; a remote
  // write that fails ends the upload.
  for (const TreeFileEntry& file : files) {
    ticker.current = decode_utf8_lossy(file.rel_path);
    auto local = open_local_for_reading(file.source_path, platform::Links::refuse);
    if (!local) {
      ++counts.skipped;
      continue;
    }
    const Status sent =
        sftp_put_replacing(sftp, tab, join_remote_path(root, file.rel_path), local_source(local.value().get()), ticker);
    if (!sent && sent.kind() != ErrorKind::own_side) return sent.failure();
    if (!sent) {
      ++counts.skipped;
      continue;
    }
    ++ticker.doneFiles;
    ticker.report();
  }
  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  return counts;
}

}  // namespace corvix::transfer
