// Auto-response rules watching terminal output: each tab's armed rules, the
// escape-free tail of its output, matches and time limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/expect_rule.h"

namespace corvix {

// The chunk without escape sequences and without invalid UTF-8; each chunk by itself.
std::string strip_escape_sequences(std::string_view chunk);

// "?" one character, "*" any run (always a wildcard, also facing a "*" in
// the text); over Unicode characters of UTF-8 texts.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct ExpectHit {
  std::string tab;
  std::string rule_id;
  std::string pattern;
  std::string text;  // the response, with a carriage return when sendEnter is on; empty for time-outs
};

class ExpectManager {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBufferLimit = 8192;

  // Arms the enabled rules that have a pattern; none leaves the tab without state.
  void set_rules(const std::string& tab, const std::vector<ExpectRule>& rules);
  void clear(const std::string& tab);
  // The matches of the rules against the tab's output so far, in rule order.
  std::vector<ExpectHit> scan(const std::string& tab, std::string_view text);
  // The rules whose time limit has passed without a match; each once.
  std::vector<ExpectHit> collect_timeouts(Clock::time_point now = Clock::now());
  // Whether the input is a response that a match has just handed out, so that
  // it can be kept out of logs and recordings; each response counts once.
  bool take_auto_response(const std::string& tab, std::string_view input);

 private:
  struct Armed {
    ExpectRule rule;
    Clock::time_point armed_at;
    bool fired = false;
    bool matched = false;
  };
  struct TabState {
    std::vector<Armed> rules;
    std::string buffer;
  };
  static constexpr std::size_t kPendingLimit = 16;

  std::mutex mutex_;
  std::map<std::string, TabState> tabs_;
  std::map<std::string, std::deque<std::string>> responses_;
};

}  // namespace corvix
