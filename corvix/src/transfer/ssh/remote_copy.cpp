#include "transfer/ssh/remote_copy.h"

#include "ssh/exec/shell_quote.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::transfer {

namespace {

using ssh::shell_quote;

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The target's real path: its folder resolved, its own name kept (it may not exist yet).
Result<std::string> resolve_target(SftpSession& sftp, const std::string& target) {
  auto split = split_remote_file_path(target);
  if (!split) return Error{split.error()};
  auto folder = sftp.realpath(split.value().first);
  if (!folder) return Error{"Failed to resolve " + split.value().first + ": " + folder.error()};
  return join_remote_path(folder.value(), split.value().second);
}

Status refuse_inside(SftpSession& sftp, const std::string& source, const std::string& target) {
  auto real_source = sftp.realpath(source);
  if (!real_source) return Error{"Failed to resolve " + source + ": " + real_source.error()};
  auto real_target = resolve_target(sftp, target);
  if (!real_target) return Error{real_target.error()};
  const std::string& s = real_source.value();
  const std::string& t = real_target.value();
  if (t == s || t.starts_with(s == "/" ? s : s + "/")) return Error{"Copy target is the source or inside it"};
  return {};
}

Status copy_file(const SshTab& tab, SftpSession& sftp, const std::string& source, const std::string& target,
                 OpProgressTicker& ticker) {
  auto handle = sftp.open_file(source, kSftpRead);
  if (!handle) return Error{"Failed to open source file: " + handle.error()};
  std::uint64_t at = 0;
  std::string pending;
  const Status copied = sftp_put_replacing(sftp, tab, target, [&](char* data, std::size_t size) -> Result<std::size_t> {
    if (pending.empty()) {
      auto read = sftp.read(handle.value(), at, 256 * 1024);
      if (!read) return Error{"Failed to read source file: " + read.error()};
      pending = std::move(read).value();
      at += pending.size();
    }
    const std::size_t n = std::min(size, pending.size());
    pending.copy(data, n);
    pending.erase(0, n);
    return n;
  }, ticker);
  sftp.close(handle.value());
  return copied;
}

}  // namespace

Status transfer_copy_remote(const SshTab& tab, const std::string& source, const std::string& target, bool is_folder,
                            const OpProgress* progress) {
  const std::string label = source.substr(source.rfind('/') == std::string::npos ? 0 : source.rfind('/') + 1);
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return Error{opened.error()};
  SftpSession& sftp = *opened.value();
  if (auto refused = refuse_inside(sftp, source, target); !refused) return refused;
  if (!is_folder) {
    OpProgressTicker ticker{progress ? label : "", progress, 0, 0, 0, 1};
    if (progress) {
      auto attrs = sftp.stat(source);
      ticker.totalBytes = attrs && attrs.value().size ? *attrs.value().size : 0;
      ticker.report();
    }
    return copy_file(tab, sftp, source, target, ticker);
  }
  if (tab.uses_scp()) {
    if (progress) progress->emit(0, 0, 0, 0, label);
    auto copied = ssh_run_command(tab, "cp -r -f -- " + shell_quote(source) + " " + shell_quote(target));
    return copied ? Status{} : Status(Error{copied.error()});
  }
  if (auto made = remote_mkdir_p(tab, target); !made) return made;
  if (progress) progress->emit(0, 0, 0, 0, label);
  auto copied = ssh_run_command(tab, "cp -r -f -- " + shell_quote(without_trailing_slashes(source) + "/.") + " " +
                                         shell_quote(without_trailing_slashes(target) + "/"));
  return copied ? Status{} : Status(Error{copied.error()});
}

}  // namespace corvix::transfer
