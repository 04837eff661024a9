// A private data directory and a captured log for tests of the persisted state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/credential_store.h"
#include "platform/files.h"
#include "core/base.h"
#include "file_text.h"
#include "scoped_env.h"
#include "state/tab_config.h"

namespace corvix::testing {

// Points XDG_DATA_HOME at a fresh temporary folder for the test's lifetime,
// and XDG_CONFIG_HOME at a folder inside it (start at logon writes there).
class TempDataHome {
 public:
  TempDataHome() {
    root_ = folder_.path();
    env_.set("XDG_DATA_HOME", root_.string());
    env_.set("XDG_CONFIG_HOME", (root_ / ".config").string());
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  TempFolder folder_;
  std::filesystem::path root_;
  ScopedEnv env_;
};

// Collects every log line written while it lives, with its level.
class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
        levels_.push_back(level);
      }
      written_.notify_all();
    });
  }
  ~LogCapture() { log::set_sink({}); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The level of the first line that is `line`, if one was written.
  std::optional<log::Level> level_of(std::string_view line) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == line) return levels_[i];
    return std::nullopt;
  }
  // Whether `line` is written within `limit` (a line a thread logs after the
  // event a test waits for).
  bool wait_for_line(std::string_view line, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  bool has_line_starting(std::string_view prefix) const {
    for (const auto& line : lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable written_;
  std::vector<std::string> lines_;
  std::vector<log::Level> levels_;
};

// A durable store that can be told to refuse writes or to read back something else.
class FakeDurableStore : public platform::CredentialStore {
 public:
  struct Shared {
    std::mutex mutex;
    std::map<std::string, std::string> entries;
    bool refuse_writes = false;
    bool corrupt_reads = false;
  };
  explicit FakeDurableStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  Result<std::optional<std::string>> read(std::string_view, std::string_view name) override {
    std::lock_guard lock(shared_->mutex);
    const auto found = shared_->entries.find(std::string(name));
    if (found == shared_->entries.end()) return std::optional<std::string>{};
    return std::optional<std::string>(shared_->corrupt_reads ? found->second + "?" : found->second);
  }
  Status write(std::string_view, std::string_view name, std::string_view value) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->refuse_writes) return Error{"refused by the test"};
    shared_->entries[std::string(name)] = std::string(value);
    return {};
  }
  Status remove(std::string_view, std::string_view name) override {
    std::lock_guard lock(shared_->mutex);
    shared_->entries.erase(std::string(name));
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// A tab record named after its id.
inline TabConfig tab_named(const char* id, ShellType type) {
  TabConfig t;
  t.id = id;
  t.name = id;
  t.shellType = type;
  return t;
}

}  // namespace corvix::testing
