// The SSH terminals of the program by terminal id. The table's lock is held
// only to look an id up, insert or remove it: connects, prompts, typing and
// teardown run outside it, each on its own connection's owner. A connect runs
// on a thread of its own, so that one waiting for the user's answer or a slow
// server holds no runtime or pool thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/base.h"
#include "ssh/session/shell_listener.h"
#include "state/tab_config.h"

namespace corvix::ssh {

class SshSession;

class SshSessionTable {
 public:
  // The listener outlives the table.
  SshSessionTable(App& app, ShellListener& listener);
  // Closes every session.
  ~SshSessionTable();
  SshSessionTable(const SshSessionTable&) = delete;
  SshSessionTable& operator=(const SshSessionTable&) = delete;

  // Connects the tab's chain and opens its shell, then calls `done` on the
  // connect's thread; returns at once. An earlier session or connect of the id
  // is closed first. The error is the first failing step's text.
  void connect(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows,
               std::function<void(Status)> done);
  // Typing and size changes that come while the id's connect runs wait for
  // it, at most this many writes; they are dropped when the connect fails.
  static constexpr std::size_t kPendingWrites = 64;

  bool contains(const std::string& id) const;
  // The id's session, or none; callers may keep it while they use its connection.
  std::shared_ptr<SshSession> find(const std::string& id) const;
  // None for an id without a session or connect; otherwise whether the shell
  // took it (or, while the connect runs, whether it could wait).
  std::optional<Status> write(const std::string& id, std::string_view bytes);
  std::optional<Status> resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  // Ends the session (SshSession::close, within SshSession::kCloseLimit), or
  // abandons its connect, without further events; false for an id with neither.
  bool close(const std::string& id);
  // Every session one after another, all within SshSession::kCloseLimit.
  void close_all();

 private:
  using Abandoned = std::shared_ptr<std::atomic<bool>>;
  struct Connecting {
    Abandoned abandoned;
    std::vector<std::string> writes;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> size;
  };
  struct Connector {
    std::thread thread;
    bool finished = false;  // under mutex_
  };
  std::shared_ptr<SshSession> take(const std::string& id);
  bool abandon(const std::string& id);
  void run_connect(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows,
                   const Abandoned& abandoned, const std::function<void(Status)>& done);
  void join_finished();

  App& app_;
  ShellListener& listener_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SshSession>> sessions_;
  std::map<std::string, Connecting> connecting_;
  std::list<Connector> connectors_;
};

// How the SSH commands reach the program's table without owning it; its
// owner registers it with the App.
struct SshSessionTableRef {
  std::weak_ptr<SshSessionTable> table;
};

}  // namespace corvix::ssh
