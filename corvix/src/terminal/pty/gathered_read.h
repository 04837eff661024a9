// A terminal's output read in hand-overs of several reads: what the terminal
// already holds behind the first bytes is taken with them, so a flood costs
// one hand-over per few reads, while bytes with nothing behind them (an echo)
// go at once: only the first read waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "core/base.h"
#include "platform/pty.h"

namespace corvix {

struct GatheredRead {
  std::size_t size = 0;          // bytes at the front of the buffer
  bool ended = false;            // the terminal closed, or was stopped, after them
  std::optional<Error> failure;  // the read that failed after them
};

// Waits for the first bytes, then reads on, `step` bytes at a time, while the
// terminal holds more, a whole step still fits in `buffer` and less than
// `most` has passed since the first bytes came (a slow flood is handed over
// as often as its batcher expects).
GatheredRead read_gathered(platform::PtyReader& reader, std::span<char> buffer, std::size_t step,
                           std::chrono::steady_clock::duration most);

}  // namespace corvix
