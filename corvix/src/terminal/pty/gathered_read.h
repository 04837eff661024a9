// A terminal's output read in hand-overs of several reads: what the terminal
// already holds behind the first bytes is taken with them, so a flood costs
// one hand-over per few reads, while bytes with nothing behind them (an echo)
// go at once: only the first read waits.
#pragma once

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
// terminal holds more and a whole step still fits in `buffer`.
GatheredRead read_gathered(platform::PtyReader& reader, std::span<char> buffer, std::size_t step);

}  // namespace corvix
