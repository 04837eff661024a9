// Pictures read back K frames late: each submitted picture is copied into the
// next of depth = K + 1 slots, and the oldest is read only once depth copies
// are pending. Kept in system memory; the same counters and report as a
// ring of GPU staging copies, so the diagnostics read alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace quenlo::cap {

enum class RingFormat { bgra, nv12 };

struct RingReadout {
  std::uint64_t number = 0;
  std::vector<std::uint8_t> bytes;  // rows × row_bytes, packed
};

struct RingSample {
  std::uint64_t number = 0;
  std::uint64_t nonblack_samples = 0;
};

class ReadbackRing {
 public:
  // depth ≥ 1; the slots' total size is bounded.
  static zembrik::Result<ReadbackRing> create(std::uint32_t width, std::uint32_t height, RingFormat format,
                                              std::uint64_t depth);

  // Copies `rows` rows of `row_bytes` from `source`, rows `source_pitch` bytes
  // apart, into the next slot; rows the source does not hold stay zero. The
  // caller reads once per submit after the ring is full. Returns the
  // picture's number (from 0).
  std::uint64_t submit(std::span<const std::uint8_t> source, std::uint64_t source_pitch);

  // None until depth copies are pending; then the oldest, its rows packed.
  std::optional<RingReadout> map_oldest();
  // As map_oldest, but only counts the sampled pixels (one every 4,093) whose
  // blue, green or red byte is not zero.
  std::optional<RingSample> read_oldest();

  // The four lines of the wait report.
  std::string report_waits(std::uint64_t frames, double seconds) const;

  std::uint64_t depth() const { return depth_; }
  std::uint64_t rows() const { return rows_; }
  std::uint64_t row_bytes() const { return row_bytes_; }
  std::uint64_t submits() const { return submits_; }
  std::uint64_t reads() const { return reads_; }
  std::uint64_t waits() const { return waits_; }
  // Milliseconds spent waiting for a copy, and in the reads as a whole.
  double wait_ms() const { return gpu_wait_ms_; }
  double read_ms() const { return read_ms_; }

 private:
  ReadbackRing(std::uint64_t depth, std::uint64_t rows, std::uint64_t row_bytes);
  // The oldest pending slot once the ring is full, timed into the totals.
  std::optional<std::uint64_t> oldest_ready(std::chrono::steady_clock::time_point started);
  void finish_read(std::chrono::steady_clock::time_point started);
  std::span<std::uint8_t> slot(std::uint64_t number);

  std::uint64_t depth_;
  std::uint64_t rows_;
  std::uint64_t row_bytes_;
  std::vector<std::uint8_t> memory_;
  std::deque<std::uint64_t> pending_;
  std::uint64_t next_number_ = 0;
  std::uint64_t submits_ = 0;
  std::uint64_t reads_ = 0;
  std::uint64_t waits_ = 0;  // a copy in system memory is done once submit returns
  double submit_ms_ = 0;
  double gpu_wait_ms_ = 0;
  double read_ms_ = 0;
};

// Appends a, a + 1, ..., b − 1, each with at least two digits.
void append_index_columns(std::uint64_t a, std::uint64_t b, std::string& text);

// "37=非 IDR 片(type 1)", ... in ascending NAL type order.
std::vector<std::string> next_nal_count_text(const std::map<std::uint8_t, std::uint64_t>& counts);

}  // namespace quenlo::cap
