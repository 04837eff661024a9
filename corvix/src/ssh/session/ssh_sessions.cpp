#include "ssh/session/ssh_sessions.h"

#include "base/log.h"
#include "ssh/session/ssh_session.h"

namespace corvix::ssh {

SshSessionTable::SshSessionTable(App& app, ShellListener& listener) : app_(app), listener_(listener) {}

SshSessionTable::~SshSessionTable() { close_all(); }

std::shared_ptr<SshSession> SshSessionTable::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<SshSession> SshSessionTable::take(const std::string& id) {
  std::shared_ptr<SshSession> taken;
  std::lock_guard lock(mutex_);
  if (const auto found = sessions_.find(id); found != sessions_.end()) {
    taken = std::move(found->second);
    sessions_.erase(found);
  }
  return taken;
}

Status SshSessionTable::connect(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows) {
  if (contains(id)) {
    log::warn("corvix_lib", "[terminal_create] stale SSH session found for tab_id=" + id + ", destroying before recreate");
    close(id);
  }
  auto session = SshSession::connect(app_, listener_, id, config, cols, rows);
  if (!session) return Error{session.error()};
  std::shared_ptr<SshSession> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(sessions_[id], std::move(session.value()));
  }
  if (replaced) replaced->mute();
  return {};
}

bool SshSessionTable::contains(const std::string& id) const { return find(id) != nullptr; }

std::optional<Status> SshSessionTable::write(const std::string& id, std::string_view bytes) {
  const auto session = find(id);
  if (!session) return std::nullopt;
  return session->write(bytes);
}

std::optional<Status> SshSessionTable::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  const auto session = find(id);
  if (!session) return std::nullopt;
  return session->resize(cols, rows);
}

bool SshSessionTable::close(const std::string& id) {
  const auto session = take(id);
  if (!session) return false;
  session->mute();
  return true;
}

void SshSessionTable::close_all() {
  std::map<std::string, std::shared_ptr<SshSession>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(sessions_);
  }
  for (auto& [id, session] : all) session->mute();
}

}  // namespace corvix::ssh
