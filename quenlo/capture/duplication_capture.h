// A capture of one output that hides lost captures from its caller: it reopens
// the output with bounded tries, drops frames without new content, gives up
// after a long run of losses and counts all of it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture/heal_clock.h"
#include "capture/output_source.h"

namespace quenlo::cap {

struct HealStats {
  std::uint64_t valid_frames = 0;  // handed to the caller, delivered empty frames included
  std::uint64_t empty_frames = 0;  // without new content, delivered or dropped
  std::uint64_t timeouts = 0;
  std::uint64_t access_lost = 0;  // real and injected
  std::uint64_t rebuilds_ok = 0;
  std::uint64_t rebuilds_failed = 0;
  std::uint64_t size_changes = 0;  // rebuilds after a loss that came back with another size
  double rebuild_ms = 0;           // spent in the counted rebuilds
};

struct DuplicationCaptureOptions {
  std::uint32_t output_index = 0;
  std::uint64_t fault_interval = 0;  // inject a loss every that many acquires; 0 = never
  std::uint64_t fault_limit = 0;     // at most that many injected losses
  bool deliver_empty = false;        // hand out empty frames instead of dropping them
};

class DuplicationCapture : public PointerShapeSource {
 public:
  // Messages go to `out`. Call rebuild once to open the output.
  DuplicationCapture(OutputSource& source, HealClock& clock, std::ostream& out, DuplicationCaptureOptions options);

  // Drops the current capture and opens a new one: up to 6 tries, 30 ms
  // apart and doubling up to 500 ms; an output that is not there ends it at once.
  zembrik::Status rebuild();

  // A picture; none when the time-out passed or the output came back with
  // another size; an error when the capture cannot be healed.
  zembrik::Result<std::optional<CapturedPicture>> acquire(std::uint32_t timeout_ms);

  void print_heal_stats(double elapsed_seconds);

  // The pointer's image from the open capture.
  zembrik::Result<PointerImage> pointer_shape() override;

  const HealStats& stats() const { return stats_; }
  ModeSize mode() const { return mode_; }
  std::uint64_t acquire_calls() const { return acquire_calls_; }
  std::uint64_t faults_injected() const { return faults_injected_; }

 private:
  // rebuild, timed and counted.
  void counted_rebuild();

  OutputSource& source_;
  HealClock& clock_;
  std::ostream& out_;
  std::unique_ptr<OutputCapture> capture_;
  HealStats stats_;
  std::uint64_t fault_interval_;
  std::uint64_t fault_limit_;
  std::uint64_t faults_injected_ = 0;
  std::uint64_t last_fault_call_ = 0;
  std::uint64_t acquire_calls_ = 0;
  std::uint32_t output_index_;
  ModeSize mode_;
  std::uint32_t consecutive_losses_ = 0;
  std::uint32_t trace_lines_ = 0;
  std::uint32_t empty_streak_ = 0;
  bool deliver_empty_;
};

// The statistics block that print_heal_stats writes.
std::string heal_stats_text(const HealStats& stats, double elapsed_seconds);

}  // namespace quenlo::cap
