// A terminal's output between the thread that reads it and the thread that
// hands it on. The reader never waits for an output to be decoded and sent
// (only for room, once `limit` bytes wait), so the program's writes keep
// flowing meanwhile; a pseudo terminal buffers little, and a reader that
// pauses stops its program.
//
// The taker joins bytes that follow each other closely (a burst) into one
// output of at most `batch` bytes: it waits for more while the last bytes came
// less than `gap` ago, and no longer than `span` after it first saw bytes. A
// lone small output (an echo) waits one gap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace corvix {

class OutputBatches {
 public:
  struct Limits {
    std::size_t batch;
    std::size_t limit;  // bytes waiting before put waits for room; at least `batch`
    std::chrono::milliseconds gap;
    std::chrono::milliseconds span;
  };

  explicit OutputBatches(Limits limits) : limits_(limits) {}

  // Appends behind every earlier put, waiting while `limit` bytes wait;
  // false once closed.
  bool put(std::string_view bytes);
  // The reader is done: the taker gets what waits, then the end.
  void end();
  // Drops what waits; a put waiting for room and a take return false.
  void close();

  // The next output into `out`, waiting for it; false at the end.
  bool take(std::string& out);

 private:
  using Clock = std::chrono::steady_clock;

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable room_;
  std::string waiting_;
  Clock::time_point last_put_{};
  bool ended_ = false;
  bool closed_ = false;
};

}  // namespace corvix
