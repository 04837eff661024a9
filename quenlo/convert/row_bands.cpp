#include "convert/row_bands.h"

#include <sched.h>

#include <algorithm>

namespace quenlo::convert {

RowBands::RowBands(std::size_t helpers) {
  threads_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { help(); });
}

RowBands::~RowBands() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_posted_.notify_all();
  for (auto& thread : threads_) thread.join();
}

zembrik::Status RowBands::run(std::uint32_t rows, std::size_t bands, const Work& work) {
  bands = std::max<std::size_t>(1, std::min(bands, std::size_t{rows / 2}));
  std::unique_lock lock(mutex_);
  work_ = &work;
  rows_ = rows;
  bands_ = bands;
  next_band_ = 0;
  bands_done_ = 0;
  failure_ = {};
  if (bands > 1) job_posted_.notify_all();
  take_bands(lock);
  // What is left is a band a helper has begun: rows of arithmetic that wait
  // on nothing, over memory the caller keeps until they are done.
  band_done_.wait(lock, [this] { return bands_done_ == bands_; });
  work_ = nullptr;
  return failure_;
}

void RowBands::take_bands(std::unique_lock<std::mutex>& lock) {
  while (work_ != nullptr && next_band_ < bands_) {
    const std::size_t band = next_band_++;
    const Work& work = *work_;
    const auto edge = [this](std::size_t b) {
      return static_cast<std::uint32_t>(std::uint64_t{rows_} * b / bands_) & ~std::uint32_t{1};
    };
    const std::uint32_t first = edge(band);
    const std::uint32_t end = band + 1 == bands_ ? rows_ : edge(band + 1);
    lock.unlock();
    auto done = work(first, end);
    lock.lock();
    if (!done && failure_) failure_ = std::move(done);
    if (++bands_done_ == bands_) band_done_.notify_all();
  }
}

void RowBands::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    job_posted_.wait(lock, [this] { return stopping_ || (work_ != nullptr && next_band_ < bands_); });
    if (stopping_) return;
    take_bands(lock);
  }
}

std::size_t conversion_helpers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<std::size_t>(std::clamp(processors - 1, 0, 3));
}

}  // namespace quenlo::convert
