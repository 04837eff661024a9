// Collects the log lines of one test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace corvix::viewer::testing {

struct LogLine {
  zembrik::log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture() {
    zembrik::log::set_sink([this](zembrik::log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(target), std::string(message)});
    });
  }
  ~LogCapture() { zembrik::log::set_sink({}); }

  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines whose message begins with `prefix`.
  std::vector<LogLine> starting(const std::string& prefix) {
    std::vector<LogLine> found;
    for (auto& line : lines()) {
      if (line.message.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace corvix::viewer::testing
