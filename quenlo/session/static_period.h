// The choice a push session makes on every capture time-out in a static
// period: push the last picture out of the encoder, re-encode it as an IDR,
// or resend the last P frame; and when to hold a keyframe back.
#pragma once

#include <cstdint>
#include <optional>

#include "session/encoder_pipeline.h"

namespace quenlo::session {

class StaticPeriod {
 public:
  // One step; the result of the one operation it ordered.
  zembrik::Status step(EncoderPipeline& pipeline, bool keyframe_asked);

  std::uint64_t periodic_idrs() const { return periodic_idrs_; }

 private:
  zembrik::Status act(EncoderPipeline& pipeline, bool keyframe_asked);

  std::optional<SteadyTime> last_exhausted_rescue_;
  std::optional<SteadyTime> last_forced_reencode_;
  std::uint64_t periodic_idrs_ = 0;
  struct Once {
    bool rescue_dup = false, feed_held = false, exhausted = false, still_behind = false, post_change = false,
         periodic = false;
  } once_;
};

}  // namespace quenlo::session
