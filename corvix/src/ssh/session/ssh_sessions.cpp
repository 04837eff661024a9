#include "ssh/session/ssh_sessions.h"

#include "base/log.h"
#include "ssh/session/ssh_session.h"

namespace corvix::ssh {

SshSessionTable::SshSessionTable(App& app, ShellListener& listener) : app_(app), listener_(listener) {}

SshSessionTable::~SshSessionTable() {
  close_all();
  std::list<Connector> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connectors_);
  }
  for (auto& connector : all) connector.thread.join();
}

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

bool SshSessionTable::abandon(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = connecting_.find(id);
  if (found == connecting_.end()) return false;
  *found->second.abandoned = true;
  connecting_.erase(found);
  return true;
}

void SshSessionTable::join_finished() {
  std::list<Connector> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connectors_.begin(); it != connectors_.end();) {
      const auto next = std::next(it);
      if (it->finished) finished.splice(finished.end(), connectors_, it);
      it = next;
    }
  }
  for (auto& connector : finished) connector.thread.join();
}

void SshSessionTable::connect(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows,
                              std::function<void(Status)> done) {
  join_finished();
  if (abandon(id)) log::warn("corvix_lib", "[terminal_create] SSH connect in progress for tab_id=" + id + " abandoned");
  if (contains(id)) {
    log::warn("corvix_lib", "[terminal_create] stale SSH session found for tab_id=" + id + ", destroying before recreate");
    close(id);
  }
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  connecting_[id] = Connecting{abandoned, {}, {}};
  auto& connector = connectors_.emplace_back();
  connector.thread = std::thread([this, id, config, cols, rows, abandoned, done = std::move(done), &connector] {
    run_connect(id, config, cols, rows, abandoned, done);
    std::lock_guard finished(mutex_);
    connector.finished = true;
  });
}

void SshSessionTable::run_connect(const std::string& id, const TabConfig& config, std::uint16_t cols,
                                  std::uint16_t rows, const Abandoned& abandoned,
                                  const std::function<void(Status)>& done) {
  // Only the connect the id still waits for may take its place.
  const auto adopt = [this, &id, &abandoned](const std::shared_ptr<SshSession>& session) {
    std::shared_ptr<SshSession> replaced;
    {
      std::lock_guard lock(mutex_);
      const auto found = connecting_.find(id);
      if (found == connecting_.end() || found->second.abandoned != abandoned) return false;
      // Under the lock, so that later input comes after what waited.
      const Connecting& waited = found->second;
      if (waited.size) (void)session->resize(waited.size->first, waited.size->second);
      for (const std::string& bytes : waited.writes) (void)session->write(bytes);
      replaced = std::exchange(sessions_[id], session);
      connecting_.erase(found);
    }
    if (replaced) replaced->mute();
    return true;
  };
  auto session = SshSession::connect(app_, listener_, id, config, cols, rows, abandoned, adopt);
  if (!session) {
    {
      std::lock_guard lock(mutex_);
      if (const auto found = connecting_.find(id); found != connecting_.end() && found->second.abandoned == abandoned)
        connecting_.erase(found);
    }
    return done(session.failure());  // a session not taken in disconnects as it goes, on this thread
  }
  done({});
}

bool SshSessionTable::contains(const std::string& id) const { return find(id) != nullptr; }

std::optional<Status> SshSessionTable::write(const std::string& id, std::string_view bytes) {
  std::shared_ptr<SshSession> session;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(id); found != sessions_.end()) {
      session = found->second;
    } else if (const auto waiting = connecting_.find(id); waiting != connecting_.end()) {
      auto& writes = waiting->second.writes;
      if (writes.size() >= kPendingWrites) return Status(Error{"SSH write channel is full"});
      writes.emplace_back(bytes);
      return Status();
    } else {
      return std::nullopt;
    }
  }
  return session->write(bytes);
}

std::optional<Status> SshSessionTable::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  std::shared_ptr<SshSession> session;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(id); found != sessions_.end()) {
      session = found->second;
    } else if (const auto waiting = connecting_.find(id); waiting != connecting_.end()) {
      waiting->second.size = {cols, rows};
      return Status();
    } else {
      return std::nullopt;
    }
  }
  return session->resize(cols, rows);
}

namespace {

// A transfer that still holds the session keeps its connection: the session
// then closes when that holder lets it go, as its destructor does.
void close_unless_held(std::shared_ptr<SshSession> session, std::chrono::steady_clock::time_point deadline) {
  if (session.use_count() == 1) session->close(deadline);
}

}  // namespace

bool SshSessionTable::close(const std::string& id) {
  const bool abandoned = abandon(id);
  auto session = take(id);
  if (!session) return abandoned;
  session->mute();
  close_unless_held(std::move(session), std::chrono::steady_clock::now() + SshSession::kCloseLimit);
  return true;
}

void SshSessionTable::close_all() {
  const auto deadline = std::chrono::steady_clock::now() + SshSession::kCloseLimit;
  std::map<std::string, std::shared_ptr<SshSession>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, waiting] : connecting_) *waiting.abandoned = true;
    connecting_.clear();
    all.swap(sessions_);
  }
  for (auto& [id, session] : all) session->mute();
  for (auto& [id, session] : all) close_unless_held(std::move(session), deadline);
}

}  // namespace corvix::ssh
