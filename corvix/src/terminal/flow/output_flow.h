// Flow control of terminal output: what each terminal has sent to the page and
// the page has not yet acknowledged (in UTF-16 code units, as the page counts
// its strings). A terminal whose backlog is above the high-water mark is held
// until acknowledgements bring it below the low-water mark; its reader stops
// reading, so its program blocks on its own write.
//
// The terminals share one window: while several of them have output the page
// has not acknowledged ("busy"), each one's high-water mark is the shared
// window split between them (never more than the high mark alone, never less
// than the least window), and its low-water mark shrinks in the same proportion.
// So what all terminals together may have in flight stays near the shared
// window however many tabs are flooding: at most
//   max(shared window, busy terminals x kLeastWindow) + busy terminals x one output
// which the event socket's outbox is sized to hold (ServeOptions).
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
  // What all terminals together may have in flight.
  static constexpr std::uint64_t kSharedWindow = 32u << 20;
  // The least window of a terminal among very many busy ones.
  static constexpr std::uint64_t kLeastWindow = 64u << 10;

  explicit OutputFlow(std::uint64_t high = kHighWater, std::uint64_t low = kLowWater,
                      std::uint64_t shared = kSharedWindow, std::uint64_t least = kLeastWindow)
      : high_(high), low_(low), shared_(shared), least_(least) {}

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

  // The high-water mark of each terminal while `busy` of them are busy.
  std::uint64_t window_among(std::uint64_t busy) const;

 private:
  struct Backlog {
    std::uint64_t units = 0;
    bool holding = false;
  };
  bool held_locked(Backlog& backlog) const;
  // Sets the backlog's units, keeping the count of busy terminals.
  void set_units_locked(Backlog& backlog, std::uint64_t units);

  const std::uint64_t high_;
  const std::uint64_t low_;
  const std::uint64_t shared_;
  const std::uint64_t least_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, Backlog, std::less<>> backlogs_;
  std::uint64_t busy_ = 0;  // backlogs above zero
};

}  // namespace corvix
