#include "terminal/pty/gathered_read.h"

#include <algorithm>

namespace corvix {

GatheredRead read_gathered(platform::PtyReader& reader, std::span<char> buffer, std::size_t step,
                           std::chrono::steady_clock::duration most) {
  using Clock = std::chrono::steady_clock;
  GatheredRead read;
  const auto first = reader.read(buffer.data(), std::min(step, buffer.size()));
  if (!first) {
    read.failure = first.failure();
    return read;
  }
  read.size = first.value();
  read.ended = read.size == 0;
  const auto until = Clock::now() + most;
  while (!read.ended && buffer.size() - read.size >= step && Clock::now() < until) {
    const auto more = reader.read_ready(buffer.data() + read.size, step);
    if (!more) {
      read.failure = more.failure();
      break;
    }
    if (!more.value()) break;  // nothing more yet
    read.size += *more.value();
    read.ended = *more.value() == 0;
  }
  return read;
}

}  // namespace corvix
