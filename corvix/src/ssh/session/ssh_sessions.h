// The SSH terminals of the program by terminal id. The table's lock is held
// only to look an id up, insert or remove it: connects, prompts, typing and
// teardown run outside it, each on its own connection's owner.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  // Connects the tab's chain and opens its shell; an earlier session of the id
  // is closed first. The error is the first failing step's text.
  Status connect(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows);
  bool contains(const std::string& id) const;
  // None for an id without a session; otherwise whether the shell took it.
  std::optional<Status> write(const std::string& id, std::string_view bytes);
  std::optional<Status> resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  // Ends the session without further events; false for an unknown id.
  bool close(const std::string& id);
  void close_all();
  // The tab's session, kept alive by the caller for as long as it works on it.
  std::shared_ptr<SshSession> find(const std::string& id) const;

 private:
  std::shared_ptr<SshSession> take(const std::string& id);

  App& app_;
  ShellListener& listener_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SshSession>> sessions_;
};

}  // namespace corvix::ssh
