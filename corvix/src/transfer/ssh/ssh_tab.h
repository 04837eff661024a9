// What a transfer needs of one tab: its connection (kept alive by the tab
// while the transfer runs, without the session table's lock), whether it moves
// files by SCP, the per-tab cache of remote folders known to exist, and the
// process's rate limiter.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/base.h"
#include "ssh/connection/ssh_connection.h"
#include "transfer/common/rate_limiter.h"

namespace corvix::ssh {
class SshSessionTable;
}

namespace corvix::transfer {

// Remote folders created or found present, per tab, compared as exact bytes.
class RemoteDirCache {
 public:
  // The process's cache, created on first use.
  static RemoteDirCache& process();

  bool is_known_dir(const std::string& tab_id, const std::string& path) const;
  void remember_dir(const std::string& tab_id, const std::string& path);
  void forget_dirs(const std::string& tab_id);
  // Drops `path` (trailing "/" aside) and every folder below it, once it was deleted or moved.
  void forget_below(const std::string& tab_id, const std::string& path);
  // The same, and every folder above `path`: once it was found missing on the server.
  void forget_with_parents(const std::string& tab_id, const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> dirs_;
};

class SshTab {
 public:
  SshTab(ssh::SshConnection& connection, std::string tab_id, bool uses_scp, RemoteDirCache& dirs,
         TransferRateLimiter& limiter, std::shared_ptr<const void> keep_alive = {});
  // The tab's open session: "SSH session does not exist" without one. The table is locked only for the look-up.
  static Result<SshTab> find(ssh::SshSessionTable& table, const std::string& tab_id,
                             RemoteDirCache& dirs = RemoteDirCache::process(),
                             TransferRateLimiter& limiter = TransferRateLimiter::process());

  ssh::SshConnection& connection() const { return *connection_; }
  const std::string& id() const { return tab_id_; }
  bool uses_scp() const { return uses_scp_; }
  RemoteDirCache& dirs() const { return *dirs_; }
  TransferRateLimiter& limiter() const { return *limiter_; }
  // Whether the table still holds the session this tab was found with: a
  // reconnect under the same id replaces it, and the old one's events must
  // not reach the new pane. A tab made without a table is always current.
  bool is_current() const;

 private:
  ssh::SshConnection* connection_;
  std::string tab_id_;
  bool uses_scp_;
  RemoteDirCache* dirs_;
  TransferRateLimiter* limiter_;
  std::shared_ptr<const void> keep_alive_;
  ssh::SshSessionTable* table_ = nullptr;
};

}  // namespace corvix::transfer
