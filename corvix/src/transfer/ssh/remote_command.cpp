#include "transfer/ssh/remote_command.h"

#include <algorithm>
#include <cctype>

#include "base/unicode_text.h"
#include "ssh/exec/exec_outcome.h"
#include "ssh/exec/shell_quote.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer {

namespace {

std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

Status sftp_mkdir_level(const SshTab& tab, const std::string& path) {
  if (tab.dirs().is_known_dir(tab.id(), path)) return {};
  if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0)
    if (auto parent = sftp_mkdir_level(tab, path.substr(0, slash)); !parent) return parent;
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  if (auto made = session.value()->mkdir(path); !made) {
    // An existing folder is no failure, but another kind of entry is.
    auto attrs = session.value()->stat(path);
    if (!attrs || !attrs.value().is_dir())
      return made.failure().with_context("Failed to create remote directory " + path);
  }
  tab.dirs().remember_dir(tab.id(), path);
  return {};
}

}  // namespace

Result<std::string> ssh_run_command(const SshTab& tab, const std::string& command, const ssh::ExecLimits& limits) {
  auto ran = ssh::ssh_exec_collect(tab.connection(), command, limits);
  if (!ran) return ran.failure();
  const ssh::ExecOutput& out = ran.value();
  const std::string abnormal = ssh::abnormal_end(out);
  if (abnormal.empty()) return ssh::exec_output_or_error(out);
  // A run cut short keeps what it said on standard error too.
  const std::string errors(trim_white_space(out.stderr_text));
  return Error{errors.empty() ? abnormal : abnormal + ": " + errors};
}

Status remote_mkdir_p(const SshTab& tab, const std::string& path) {
  const std::string trimmed = without_trailing_slashes(path);
  if (trimmed.empty() || trimmed == "." || trimmed == "~") return {};
  if (tab.dirs().is_known_dir(tab.id(), trimmed)) return {};
  if (!tab.uses_scp()) return sftp_mkdir_level(tab, trimmed);
  auto made = ssh_run_command(tab, "mkdir -p -- " + ssh::shell_quote(trimmed));
  if (!made) return made.failure();
  tab.dirs().remember_dir(tab.id(), trimmed);
  return {};
}

Status ensure_remote_parent_dir(const SshTab& tab, const std::string& file_path) {
  const auto slash = file_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return remote_mkdir_p(tab, file_path.substr(0, slash));
}

}  // namespace corvix::transfer
