#include "transfer/ssh/remote_command.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/unicode_text.h"
#include "ssh/exec/exec_outcome.h"
#include "ssh/exec/shell_quote.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer {

namespace {

std::string without_any_trailing_slash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Deeper or longer paths are refused before anything is made. Linux takes at
// most 4096 bytes in one path; other servers take longer ones (Windows up to
// 32767 characters), and no real folder has more levels than that has bytes.
constexpr std::size_t kMaxRemoteDirBytes = 32 * 1024;
constexpr std::size_t kMaxRemoteDirLevels = 4096;

Status check_remote_dir(const std::string& path) {
  if (path.size() > kMaxRemoteDirBytes)
    return Error{"Remote path is longer than " + std::to_string(kMaxRemoteDirBytes) + " bytes", ErrorKind::invalid_data};
  if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) > kMaxRemoteDirLevels)
    return Error{"Remote path has more than " + std::to_string(kMaxRemoteDirLevels) + " levels", ErrorKind::invalid_data};
  return {};
}

// The levels below the deepest folder already known are made in turn, parents first.
Status sftp_mkdir_levels(const SshTab& tab, const std::string& path) {
  std::vector<std::size_t> ends;  // of the levels still to make, deepest first
  for (std::size_t end = path.size();;) {
    if (tab.dirs().is_known_dir(tab.id(), path.substr(0, end))) break;
    ends.push_back(end);
    const auto slash = path.rfind('/', end - 1);
    if (slash == std::string::npos || slash == 0) break;
    end = slash;
  }
  if (ends.empty()) return {};
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const std::string level = path.substr(0, *end);
    if (auto made = session.value()->mkdir(level); !made) {
      // An existing folder is no failure, but another kind of entry is.
      auto attrs = session.value()->stat(level);
      if (!attrs || !attrs.value().is_dir())
        return made.failure().with_context("Failed to create remote directory " + level);
    }
    tab.dirs().remember_dir(tab.id(), level);
  }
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
  const std::string trimmed = without_any_trailing_slash(path);
  if (trimmed.empty() || trimmed == "." || trimmed == "~") return {};
  if (auto checked = check_remote_dir(trimmed); !checked) return checked;
  if (tab.dirs().is_known_dir(tab.id(), trimmed)) return {};
  if (!tab.uses_scp()) return sftp_mkdir_levels(tab, trimmed);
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

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace corvix::transfer
