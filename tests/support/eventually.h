// A bounded wait on a condition, for tests whose peers answer in their own time.
#pragma once

#include <chrono>
#include <thread>

namespace zembrik::testing {

// Polls `condition` every 10 ms until it holds (true) or `limit` passes (false).
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace zembrik::testing
