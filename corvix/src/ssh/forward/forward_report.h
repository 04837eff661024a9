// Where the set-up of a tab's forwards reports what failed: each problem is
// logged at its level and handed on for the tab's terminal pane.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvix::ssh {

struct ForwardReport {
  std::string tab;
  // The level ("warn" or "error") and the log line's text without its "[SSH] " tag.
  std::function<void(std::string_view level, const std::string& message)> notice;

  void warn(const std::string& message) const;
  void error(const std::string& message) const;
};

// " (tab=<id>)", the tab a forward's line is about.
inline std::string tab_note(const std::string& tab) { return " (tab=" + tab + ")"; }

}  // namespace corvix::ssh
