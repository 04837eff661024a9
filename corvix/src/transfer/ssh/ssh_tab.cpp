#include "transfer/ssh/ssh_tab.h"

#include "ssh/session/ssh_session.h"
#include "ssh/session/ssh_sessions.h"

namespace corvix::transfer {

bool RemoteDirCache::is_known_dir(const std::string& tab_id, const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = dirs_.find(tab_id);
  return found != dirs_.end() && found->second.contains(path);
}

void RemoteDirCache::remember_dir(const std::string& tab_id, const std::string& path) {
  std::lock_guard lock(mutex_);
  dirs_[tab_id].insert(path);
}

void RemoteDirCache::forget_dirs(const std::string& tab_id) {
  std::lock_guard lock(mutex_);
  dirs_.erase(tab_id);
}

SshTab::SshTab(ssh::SshConnection& connection, std::string tab_id, bool uses_scp, RemoteDirCache& dirs,
               TransferRateLimiter& limiter, std::shared_ptr<const void> keep_alive)
    : connection_(&connection),
      tab_id_(std::move(tab_id)),
      uses_scp_(uses_scp),
      dirs_(&dirs),
      limiter_(&limiter),
      keep_alive_(std::move(keep_alive)) {}

Result<SshTab> SshTab::find(ssh::SshSessionTable& table, const std::string& tab_id, RemoteDirCache& dirs,
                            TransferRateLimiter& limiter) {
  std::shared_ptr<ssh::SshSession> session = table.find(tab_id);
  if (!session) return Error{"SSH session does not exist"};
  return SshTab(session->connection(), tab_id, session->uses_scp(), dirs, limiter, session);
}

}  // namespace corvix::transfer
