// Helper threads for one conversion split into bands of rows. The caller
// takes bands too and only waits for bands a helper is working on, so a
// helper that is slow to wake costs nothing: its bands go to the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"

namespace quenlo::convert {

class RowBands {
 public:
  // The rows of one band, even-aligned.
  using Work = std::function<zembrik::Status(std::uint32_t first_row, std::uint32_t end_row)>;

  explicit RowBands(std::size_t helpers);
  ~RowBands();
  RowBands(const RowBands&) = delete;
  RowBands& operator=(const RowBands&) = delete;

  // Runs `work` over rows [0, rows) (rows even) in up to `bands` bands; the
  // first failure of a band, if any.
  zembrik::Status run(std::uint32_t rows, std::size_t bands, const Work& work);
  std::size_t helpers() const { return threads_.size(); }

 private:
  void help();
  // Runs bands of the current job until none is left; under the lock.
  void take_bands(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable job_posted_;
  std::condition_variable band_done_;
  const Work* work_ = nullptr;
  std::uint32_t rows_ = 0;
  std::size_t bands_ = 0;
  std::size_t next_band_ = 0;
  std::size_t bands_done_ = 0;
  zembrik::Status failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Helpers for this machine's conversions: one fewer than the processors, at most 3.
std::size_t conversion_helpers();

}  // namespace quenlo::convert
