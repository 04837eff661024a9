// Flow control of terminal output: what each terminal has sent to the page and
// the page has not yet acknowledged (in UTF-16 code units, as the page counts
// its strings). A terminal whose backlog is above the high-water mark is held
// until acknowledgements bring it below the low-water mark; its reader stops
// reading, so its program blocks on its own write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace corvix {

class OutputFlow {
 public:
  // The page parses a flood fastest in long runs, drawing seldom in between,
  // so it is given a few megabytes at a time.
  static constexpr std::uint64_t kHighWater = 8u << 20;
  static constexpr std::uint64_t kLowWater = 4u << 20;

  explicit OutputFlow(std::uint64_t high = kHighWater, std::uint64_t low = kLowWater) : high_(high), low_(low) {}

  // The page's length of UTF-8 text.
  static std::uint64_t units_of(std::string_view utf8);

  void sent(const std::string& id, std::uint64_t units);
  // More than was sent counts as all of it.
  void acknowledged(const std::string& id, std::uint64_t units);
  // A page that takes the terminal over starts from nothing; answers whether
  // output was sent that no page acknowledged (it may have been lost).
  bool reattach(const std::string& id);
  void forget(const std::string& id);

  // Whether the terminal is held now (for readers that must not block).
  bool held(const std::string& id);
  // Blocks while the terminal is held, rechecking `stop` at every `tick`.
  void wait_while_held(const std::string& id, const std::function<bool()>& stop,
                       std::chrono::milliseconds tick = std::chrono::milliseconds(100));

 private:
  struct Backlog {
    std::uint64_t units = 0;
    bool holding = false;
  };
  bool held_locked(Backlog& backlog) const;

  const std::uint64_t high_;
  const std::uint64_t low_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, Backlog, std::less<>> backlogs_;
};

}  // namespace corvix
