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
  struct Facts;

  zembrik::Status act(EncoderPipeline& pipeline, bool keyframe_asked);
  // The decisions of one step, each on the facts taken before it.
  Facts facts(EncoderPipeline& pipeline) const;
  void note_holds(EncoderPipeline& pipeline, const Facts& f);
  zembrik::Status reencode_idr(EncoderPipeline& pipeline);
  zembrik::Status rescue_stuck(EncoderPipeline& pipeline, const Facts& f);
  zembrik::Status answer_keyframe_ask(EncoderPipeline& pipeline, const Facts& f);
  zembrik::Status periodic_idr(EncoderPipeline& pipeline, const Facts& f);
  std::optional<zembrik::Status> settle(EncoderPipeline& pipeline, const Facts& f);

  // Re-feeds of the picture that a change left behind, and which picture
  // (the new-frame count) they belong to.
  std::uint64_t settle_refeeds_ = 0;
  std::uint64_t settled_picture_ = 0;
  std::optional<SteadyTime> last_settle_refeed_;
  std::optional<SteadyTime> last_exhausted_rescue_;
  std::optional<SteadyTime> last_forced_reencode_;
  std::uint64_t periodic_idrs_ = 0;
  struct Once {
    bool rescue_dup = false, feed_held = false, exhausted = false, still_behind = false, post_change = false,
         periodic = false, settle = false;
  } once_;
};

}  // namespace quenlo::session
