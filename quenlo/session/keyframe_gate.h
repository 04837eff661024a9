// The keyframe gate: every access unit the pipeline emits passes here on its
// way to the sender's queue. It holds IDRs nobody needs, drops P frames whose
// reference was held, asks for a full frame when the picture changes while a
// reference is missing, and asks for a keyframe after queue-full drops.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "session/access_unit.h"
#include "session/gate_settings.h"
#include "session/idr_requests.h"
#include "session/sender_queue.h"

namespace quenlo::session {

using SteadyTime = std::chrono::steady_clock::time_point;

struct GateCounters {
  std::uint64_t out = 0;
  std::uint64_t req = 0;
  std::uint64_t spon = 0;
  std::uint64_t held = 0;
  std::uint64_t spon_held = 0;
  std::uint64_t feed_held = 0;
  std::uint64_t dup_held = 0;
  std::uint64_t reqdup_held = 0;
  std::uint64_t norefill = 0;
  std::uint64_t rescue_dup = 0;
  std::uint64_t orphan = 0;
  std::uint64_t orphrefill = 0;
  std::uint64_t orphfillowed = 0;
  std::uint64_t dupsend = 0;
  std::uint64_t feedfresh = 0;
  std::uint64_t queue_full_drops = 0;
  std::uint64_t bytes = 0;
  std::array<std::uint64_t, 16> nal_types{};
};

// What the pipeline knows about the unit beyond its bytes, for the diagnostic
// line.
struct GateUnitContext {
  std::uint64_t frame = 0;
  bool encoder_behind = false;
};

class KeyframeGate {
 public:
  KeyframeGate(GateSettings settings, bool diagnostics, IdrRequests& idr, LogSink log);

  // Until a queue is attached, units that pass are dropped without a message.
  void attach_queue(SenderQueue* queue) { queue_ = queue; }
  // A new picture was fed.
  void note_change(SteadyTime now) { last_change_ = now; }

  // `facts.has_slice` may be overridden by the caller (a resend counts as a
  // picture slice).
  void pass(const AccessUnit& unit, const AccessUnitFacts& facts, bool has_slice, const GateUnitContext& context,
            SteadyTime now);

  // The session loop's static-period decisions that declined a keyframe.
  void note_dup_held();
  void note_soft_idr_held();
  void note_reqdup_held();
  void note_feedfresh_held();
  void note_feed_held() { ++counters_.feed_held; }
  void note_rescue_dup() { ++counters_.rescue_dup; }

  const GateSettings& settings() const { return settings_; }
  const GateCounters& counters() const { return counters_; }
  bool orphan_window_open() const { return orphan_open_; }
  std::optional<SteadyTime> last_idr_out() const { return last_idr_out_; }
  std::optional<SteadyTime> last_change() const { return last_change_; }

 private:
  enum class Verdict { pass, hold_dup, hold_spon, drop_orphan, drop_dupsend };
  Verdict decide(bool is_keyframe, bool requested, std::optional<std::int64_t> since_change,
                 std::optional<std::int64_t> since_idr, SteadyTime now);
  void write_summary(SteadyTime now);
  void act_on_orphan(std::optional<std::int64_t> since_change);
  void put_on_queue(const AccessUnit& unit, bool is_keyframe, bool has_slice, std::uint64_t bytes,
                    const GateUnitContext& context, SteadyTime now);
  void once(bool& done, const std::string& message);

  GateSettings settings_;
  bool diagnostics_;
  IdrRequests& idr_;
  LogSink log_;
  SenderQueue* queue_ = nullptr;

  bool orphan_open_ = false;
  std::optional<SteadyTime> orphan_start_;
  bool orphan_refill_requested_ = false;
  std::optional<SteadyTime> last_idr_out_;
  std::optional<SteadyTime> last_change_;
  std::optional<SteadyTime> last_queue_full_request_;
  std::optional<SteadyTime> last_summary_;
  std::uint64_t window_out_ = 0;
  std::uint64_t window_idr_ = 0;
  GateCounters counters_;

  struct Once {
    bool dup = false, spon = false, orphan_expired = false, dupsend = false, norefill = false, orphan = false,
         orphrefill = false, orphfillowed = false, soft = false, reqdup = false, feedfresh = false;
  } once_;
};

}  // namespace quenlo::session
