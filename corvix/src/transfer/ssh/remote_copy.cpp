#include "transfer/ssh/remote_copy.h"

#include <deque>
#include <optional>

#include "ssh/exec/shell_quote.h"
#include "transfer/common/peer_names.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::transfer {

namespace {

using ssh::shell_quote;

// The target's real path: its folder resolved, its own name kept (it may not exist yet).
std::optional<std::string> resolve_target(SftpSession& sftp, const std::string& target) {
  auto split = split_remote_file_path(target);
  if (!split) return std::nullopt;
  auto folder = sftp.realpath(split.value().first);
  if (!folder) return std::nullopt;
  return join_remote_path(folder.value(), split.value().second);
}

// A source or target that cannot be resolved is no refusal: the copy's own
// step fails on it with its own text.
Status refuse_inside(SftpSession& sftp, const std::string& source, const std::string& target) {
  auto real_source = sftp.realpath(source);
  const auto real_target = resolve_target(sftp, target);
  if (!real_source || !real_target) return {};
  const std::string& s = real_source.value();
  const std::string& t = *real_target;
  if (t == s || t.starts_with(s == "/" ? s : s + "/")) return Error{"Copy target is the source or inside it"};
  return {};
}

// The source is read over a session of its own: the target's writes keep
// many requests in flight on theirs, and a read among them would take one of
// their answers.
Status copy_file(const SshTab& tab, SftpSession& reader, SftpSession& sftp, const std::string& source,
                 const std::string& target, OpProgressTicker& ticker) {
  auto handle = reader.open_file(source, kSftpRead);
  if (!handle) return handle.failure().with_context("Failed to open source file");
  std::uint64_t at = 0;
  std::string pending;
  const Status copied = sftp_put_replacing(sftp, tab, target, [&](char* data, std::size_t size) -> Result<std::size_t> {
    if (pending.empty()) {
      auto read = reader.read(handle.value(), at, 256 * 1024);
      if (!read) return read.failure().with_context("Failed to read source file", ErrorKind::own_side);
      pending = std::move(read).value();
      at += pending.size();
    }
    const std::size_t n = std::min(size, pending.size());
    pending.copy(data, n);
    pending.erase(0, n);
    return n;
  }, ticker, kCopyTarget);
  reader.close(handle.value());
  return copied;
}

// The entries of a folder that a client copy takes: folders and regular files
// under safe names. Links are not followed out of the tree.
Result<std::vector<SftpEntry>> copied_children(SftpSession& sftp, const std::string& folder) {
  auto listed = sftp.list(folder);
  if (!listed) return listed.failure().with_context("Failed to read remote directory " + folder);
  std::vector<SftpEntry> children;
  for (SftpEntry& entry : listed.value())
    if (is_safe_peer_name(entry.name) && (entry.attrs.is_dir() || entry.attrs.is_regular()))
      children.push_back(std::move(entry));
  return children;
}

// Files and bytes below `source`, for the progress totals.
Status count_tree(SftpSession& sftp, const std::string& source, OpProgressTicker& ticker) {
  std::deque<std::string> queue{source};
  while (!queue.empty()) {
    auto children = copied_children(sftp, queue.front());
    if (!children) return children.failure();
    for (const SftpEntry& entry : children.value()) {
      if (entry.attrs.is_dir()) {
        queue.push_back(join_remote_path(queue.front(), entry.name));
      } else {
        ++ticker.totalFiles;
        ticker.totalBytes += entry.attrs.size.value_or(0);
      }
    }
    queue.pop_front();
  }
  return {};
}

// The folder copied file by file through this client, breadth first.
Status copy_tree_via_client(const SshTab& tab, SftpSession& reader, SftpSession& sftp, const std::string& source,
                            const std::string& target, const std::string& label, const OpProgress* progress) {
  OpProgressTicker ticker{progress ? label : "", progress, 0, 0, 0, 0};
  if (progress) {
    if (auto counted = count_tree(sftp, source, ticker); !counted) return counted;
    ticker.report();
  }
  std::deque<std::pair<std::string, std::string>> queue{{source, target}};
  while (!queue.empty()) {
    const auto [from, to] = queue.front();
    queue.pop_front();
    if (!sftp.stat(to))
      if (auto made = sftp.mkdir(to); !made) {
        return made.failure().with_context("Failed to create remote directory " + to);
      }
    auto children = copied_children(sftp, from);
    if (!children) return children.failure();
    for (const SftpEntry& entry : children.value()) {
      const std::string child_from = join_remote_path(from, entry.name);
      const std::string child_to = join_remote_path(to, entry.name);
      if (entry.attrs.is_dir()) {
        queue.emplace_back(child_from, child_to);
        continue;
      }
      ticker.current = entry.name;
      if (ticker.totalBytes == 0) ticker.totalBytes = entry.attrs.size.value_or(0);
      if (auto copied = copy_file(tab, reader, sftp, child_from, child_to, ticker); !copied) return copied;
      ++ticker.doneFiles;
      ticker.report();
    }
  }
  return {};
}

}  // namespace

Status transfer_copy_remote(const SshTab& tab, const std::string& source, const std::string& target, bool is_folder,
                            const OpProgress* progress) {
  const std::string label = remote_last_name(source);
  // The server's own cp copies a folder on an SCP tab; no SFTP is needed.
  if (is_folder && tab.uses_scp()) {
    if (progress) progress->emit(0, 0, 0, 0, label);
    auto copied = ssh_run_command(tab, "cp -r -f -- " + shell_quote(source) + " " + shell_quote(target));
    return copied ? Status{} : Status(copied.failure());
  }
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  // Before anything is made: a cp into the source itself would leave half a copy there.
  if (auto refused = refuse_inside(sftp, source, target); !refused) return refused;
  if (!is_folder) {
    auto reading = SftpSession::open(tab.connection());
    if (!reading) return reading.failure();
    OpProgressTicker ticker{progress ? label : "", progress, 0, 0, 0, progress ? 1u : 0u};
    if (progress) {
      auto attrs = sftp.stat(source);
      ticker.totalBytes = attrs && attrs.value().size ? *attrs.value().size : 0;
      ticker.report();
    }
    return copy_file(tab, *reading.value(), sftp, source, target, ticker);
  }
  if (auto made = remote_mkdir_p(tab, target); !made) return made;
  if (progress) progress->emit(0, 0, 0, 0, label);
  auto copied = ssh_run_command(tab, "cp -r -f -- " + shell_quote(without_trailing_slashes(source) + "/.") + " " +
                                         shell_quote(without_trailing_slashes(target) + "/"));
  if (copied) return {};
  // Without a working cp on the server the client copies the folder itself.
  auto reading = SftpSession::open(tab.connection());
  Status walked = reading ? copy_tree_via_client(tab, *reading.value(), sftp, source, target, label, progress)
                          : Status(reading.failure());
  if (!walked) return Error{walked.error() + " (server-side cp failed: " + copied.error() + ")"};
  return {};
}

}  // namespace corvix::transfer
