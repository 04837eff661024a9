#include "transfer/ssh/ssh_tab.h"

#include "ssh/session/ssh_session.h"
#include "ssh/session/ssh_sessions.h"

namespace corvix::transfer {

RemoteDirCache& RemoteDirCache::process() {
  static RemoteDirCache cache;
  return cache;
}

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

void RemoteDirCache::forget_below(const std::string& tab_id, const std::string& path) {
  std::string root = path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string prefix = root == "/" ? root : root + "/";
  std::lock_guard lock(mutex_);
  const auto found = dirs_.find(tab_id);
  if (found == dirs_.end()) return;
  std::erase_if(found->second, [&](const std::string& dir) { return dir == root || dir.starts_with(prefix); });
}

void RemoteDirCache::forget_with_parents(const std::string& tab_id, const std::string& path) {
  forget_below(tab_id, path);
  std::lock_guard lock(mutex_);
  const auto found = dirs_.find(tab_id);
  if (found == dirs_.end()) return;
  for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1))
    found->second.erase(path.substr(0, slash));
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
  SshTab tab(session->connection(), tab_id, session->uses_scp(), dirs, limiter, session);
  tab.table_ = &table;
  return tab;
}

bool SshTab::is_current() const {
  return !table_ || table_->find(tab_id_).get() == keep_alive_.get();
}

}  // namespace corvix::transfer
