// The local terminals of the program, by terminal id (a tab id, or a tab id,
// ":pane:" and a pane id): each one a shell on its own pseudo terminal, a
// reader thread that drains its output, a delivering thread that turns it into
// text for the listener, and an input queue with a writing thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pty.h"
#include "core/base.h"
#include "core/output_bursts.h"
#include "terminal/shell_launch/shell_launch.h"

namespace corvix {

// Told about every terminal's life, from the spawning thread ("connected") and
// from its delivering thread (output in read order, then exit and "disconnected").
class PtyListener {
 public:
  virtual ~PtyListener() = default;
  virtual void on_state(const std::string& id, std::string_view state) = 0;
  virtual void on_output(const std::string& id, const std::string& text) = 0;
  virtual void on_exit(const std::string& id, int exit_code) = 0;
  // After each output, on the delivering thread: may block to hold the
  // terminal (flow control; its reader stops once kMostWaiting bytes wait),
  // and returns soon once `ending` answers true.
  virtual void after_output(const std::string& id, const std::function<bool()>& ending) {
    static_cast<void>(id);
    static_cast<void>(ending);
  }
};

class PtySessionTable {
 public:
  static constexpr std::size_t kReadSize = 8192;
  // What one hand-over to the deliverer takes at most: the reads the terminal
  // has ready behind each other, for a quarter of the gap that ends a burst.
  static constexpr std::size_t kGatherSize = 4 * kReadSize;
  static constexpr std::chrono::steady_clock::duration kGatherTime =
      std::chrono::steady_clock::duration(output_bursts::kGap) / 4;
  // Read and not yet delivered (joined as core/output_bursts.h says): beyond
  // this the reader waits.
  static constexpr std::size_t kMostWaiting = 4 * output_bursts::kBatch;

  // The listener outlives the table.
  explicit PtySessionTable(PtyListener& listener);
  // Ends every terminal.
  ~PtySessionTable();
  PtySessionTable(const PtySessionTable&) = delete;
  PtySessionTable& operator=(const PtySessionTable&) = delete;

  // Starts the launch under the id; success without anything started when the
  // id already has a terminal (its shell may have ended).
  Status spawn(const std::string& id, const LocalShellLaunch& launch, const std::optional<std::string>& cwd,
               platform::PtySize size);
  bool contains(const std::string& id) const;
  // The next three do nothing for an unknown id and swallow failures; they
  // report whether the id had a terminal. None of them waits for the terminal:
  // write queues the bytes behind the earlier ones, and kill frees the
  // terminal's descriptors, kills its process group and reaps the shell within
  // a time limit before it returns.
  bool write(const std::string& id, std::string_view bytes);
  bool resize(const std::string& id, platform::PtySize size);
  bool kill(const std::string& id);
  void kill_all();
  // Whether the terminal has echo turned off (a program is reading a
  // password); none for an unknown id or when it cannot be told.
  std::optional<bool> reads_hidden_lines(const std::string& id) const;

 private:
  struct Session;
  std::shared_ptr<Session> find(const std::string& id) const;
  static void read_loop(const std::string& id, Session& session);
  void deliver_loop(const std::string& id, Session& session);
  static void end(Session& session);

  PtyListener& listener_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace corvix
