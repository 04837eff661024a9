#include "session/static_period.h"

#include <algorithm>
#include <string>

namespace quenlo::session {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMostRefeeds = 8;
constexpr std::uint64_t kPlainRefeedLimit = 150;
constexpr auto kPeriodicIdr = 15000ms;
// A picture still for this long after a change is re-fed this many times, this
// far apart (five seconds): under motion it was encoded within the motion's
// bit budget, and a resend repeats that blur. Re-fed, the still picture costs
// little, pays back what the motion overspent and then gets its detail.
constexpr std::int64_t kSettleAfterMs = 500;
constexpr std::uint64_t kSettleRefeeds = 100;
constexpr auto kSettleSpacing = 50ms;

std::optional<std::int64_t> elapsed_ms(const std::optional<SteadyTime>& then, SteadyTime now) {
  if (!then) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *then).count();
}

}  // namespace

zembrik::Status StaticPeriod::step(EncoderPipeline& pipeline, bool keyframe_asked) {
  auto result = act(pipeline, keyframe_asked);
  const bool behind = pipeline.encoder_behind();
  const LogSink& log = pipeline.log();
  if (!once_.still_behind && !pipeline.outputs_without_timestamps() && pipeline.refeeds_since_new() >= kMostRefeeds &&
      behind) {
    once_.still_behind = true;
    log("!! 补喂了 " + std::to_string(pipeline.refeeds_since_new()) +
        " 帧仍未把最后一帧的画面赶出来（编码器流水线深度超预期或时间戳被改写）→ 退回重发");
  }
  if (!once_.post_change && pipeline.post_change_refeed_done() && behind) {
    once_.post_change = true;
    log("!! 静止期补喂后画面仍欠着 → 按 120 毫秒的节奏一帧一帧继续补喂（静止期 resend 会因「欠着」被拒发，不补就是零码流）");
  }
  return result;
}

// The values one step decides on, taken before it acts.
struct StaticPeriod::Facts {
  SteadyTime now;
  bool has_pictures, behind, stuck, post_change_due, dup_hold, reqdup_hold, allow, periodic, want_idr, cooling,
      resend_mode;
  std::optional<std::int64_t> since_change;
};

StaticPeriod::Facts StaticPeriod::facts(EncoderPipeline& pipeline) const {
  const GateSettings& settings = pipeline.gate_settings();
  const KeyframeGate& gate = pipeline.gate();
  Facts f{};
  f.now = pipeline.now();
  const SteadyTime now = f.now;
  f.has_pictures = pipeline.new_frames() > 0;
  f.behind = pipeline.encoder_behind();
  f.since_change = elapsed_ms(gate.last_change(), now);
  const auto since_full = elapsed_ms(gate.last_idr_out(), now);
  const auto since_exhausted = elapsed_ms(last_exhausted_rescue_, now);
  f.stuck = pipeline.refeeds_since_new() >= kMostRefeeds && f.behind && !pipeline.refeeds_exhausted &&
            (!since_exhausted || *since_exhausted >= 400);
  const auto since_post_change = elapsed_ms(pipeline.last_post_change_refeed(), now);
  const bool post_change_recent = since_post_change && *since_post_change < 120;
  if (!(f.behind && post_change_recent)) pipeline.clear_post_change_refeed_done();
  f.post_change_due = f.behind && !post_change_recent;
  f.dup_hold = settings.dup_ms != 0 && since_full && *since_full < settings.dup_ms;
  f.reqdup_hold = settings.reqdup_ms != 0 && since_full && *since_full < settings.reqdup_ms;
  f.allow = !settings.req || !f.behind || !f.since_change || *f.since_change >= 500;
  const auto since_feed = elapsed_ms(pipeline.last_feed(), now);
  f.periodic = since_feed && f.has_pictures && *since_feed >= kPeriodicIdr.count();
  f.want_idr = f.stuck || f.periodic;
  const auto since_forced = elapsed_ms(last_forced_reencode_, now);
  f.cooling = settings.feed_ms != 0 && since_forced && (!f.since_change || *f.since_change >= 300) &&
              *since_forced < settings.feed_ms;
  f.resend_mode = pipeline.plain_refeeds() >= kPlainRefeedLimit || pipeline.first_picture_out();
  return f;
}

// Counts (and says once) why a keyframe the facts call for is held back.
void StaticPeriod::note_holds(EncoderPipeline& pipeline, const Facts& f) {
  const GateSettings& settings = pipeline.gate_settings();
  const LogSink& log = pipeline.log();
  KeyframeGate& gate = pipeline.gate();
  if (f.dup_hold && f.want_idr) {
    gate.note_dup_held();
  } else if (f.reqdup_hold && f.want_idr) {
    gate.note_rescue_dup();
    if (!once_.rescue_dup) {
      once_.rescue_dup = true;
      log("静止期兜底想压 IDR，但上一张全帧出门还不到 " + std::to_string(settings.reqdup_ms) +
          "ms ⇒ 改压 P 帧继续追（画面就是靠上一张全帧送过去的，再压一张是白占链路）—— 之后只在 IDR-SUM 里报 "
          "rescue_dup 计数");
    }
  } else if (f.want_idr && !f.allow) {
    gate.note_soft_idr_held();
  }
  if (f.want_idr && f.allow && f.cooling) {
    gate.note_feed_held();
    if (!once_.feed_held) {
      once_.feed_held = true;
      log("强制重编 IDR 进入冷却（" + std::to_string(settings.feed_ms) +
          "ms 内不再重编，改用 P 帧继续追）—— 之后只在 IDR-SUM 里报 feed_held 计数");
    }
  }
}

// A keyframe re-encoded from the still picture is coded within a frame's
// budget as well: the settling re-feeds start over after it.
zembrik::Status StaticPeriod::reencode_idr(EncoderPipeline& pipeline) {
  settle_refeeds_ = 0;
  return pipeline.rescue_refeed(true);
}

// Re-feeds did not get the last picture out: a keyframe re-encoded from it,
// unless one went out too recently or the picture is still fresh.
zembrik::Status StaticPeriod::rescue_stuck(EncoderPipeline& pipeline, const Facts& f) {
  const GateSettings& settings = pipeline.gate_settings();
  last_exhausted_rescue_ = f.now;
  pipeline.refeeds_exhausted = true;
  pipeline.reset_refeeds_since_new();
  if (!once_.exhausted) {
    once_.exhausted = true;
    pipeline.log()("!! 补喂了 " + std::to_string(kMostRefeeds) +
                   " 帧仍未把画面赶出来（流水线深度超预期或时间戳被改写）→ 改为直接重编一个 IDR 兜底（不再退回重发）");
  }
  if (f.dup_hold || f.cooling) return pipeline.rescue_refeed(false);
  const bool fresh = settings.feedfresh_ms != 0 && f.since_change && *f.since_change < settings.feedfresh_ms;
  if (fresh || f.reqdup_hold) {
    if (!f.reqdup_hold) pipeline.gate().note_feedfresh_held();
    return pipeline.rescue_refeed(false);
  }
  last_forced_reencode_ = f.now;
  return reencode_idr(pipeline);
}

zembrik::Status StaticPeriod::answer_keyframe_ask(EncoderPipeline& pipeline, const Facts& f) {
  if (f.reqdup_hold) {
    pipeline.gate().note_reqdup_held();
    return pipeline.rescue_refeed(false);
  }
  pipeline.log()("控制端要关键帧 → 用上一帧重编一个 IDR（静止重发的那张是 P 帧，对方没有参考起点）");
  return reencode_idr(pipeline);
}

zembrik::Status StaticPeriod::periodic_idr(EncoderPipeline& pipeline, const Facts& f) {
  if (!once_.periodic) {
    once_.periodic = true;
    pipeline.log()("桌面长时间静止 → 每 " + std::to_string(kPeriodicIdr.count()) +
                   " 毫秒主动重编一个 IDR（GOP 按喂帧数走，静止期永远走不完，靠它清掉累积的解码误差；门槛特意远慢于 "
                   "GOP —— 全帧在静止期会独吞码率预算，刷太勤画质就按它的节奏起伏）");
  }
  ++periodic_idrs_;
  pipeline.reset_refeeds_since_new();
  if (f.reqdup_hold || f.cooling || f.dup_hold) return pipeline.post_change_refeed();
  last_forced_reencode_ = f.now;
  if (auto fed = reencode_idr(pipeline); !fed) return fed;
  return pipeline.refeed_last_picture(false);
}

// A picture still since a change is re-fed a bounded number of times; none:
// it is not settling (any more).
std::optional<zembrik::Status> StaticPeriod::settle(EncoderPipeline& pipeline, const Facts& f) {
  if (settled_picture_ != pipeline.new_frames()) {
    settled_picture_ = pipeline.new_frames();
    settle_refeeds_ = 0;
  }
  if (!f.has_pictures || !f.since_change || *f.since_change < kSettleAfterMs || settle_refeeds_ >= kSettleRefeeds)
    return std::nullopt;
  // While settling nothing is resent: a resend would put an older frame between the re-fed ones.
  // No faster than the frame rate, or the pipeline drops them.
  const auto spacing = std::max<std::chrono::milliseconds>(
      kSettleSpacing, std::chrono::milliseconds(1000 / std::max<std::uint32_t>(pipeline.quality().frame_rate(), 1)));
  if (last_settle_refeed_ && f.now - *last_settle_refeed_ < spacing) return zembrik::Status{};
  if (!once_.settle) {
    once_.settle = true;
    pipeline.log()("画面变化后静止下来 → 把最后一帧再喂 " + std::to_string(kSettleRefeeds) +
                   " 次，让编码器把运动期按码率压糊的细节补清楚（重发只会重复那张糊的）");
  }
  ++settle_refeeds_;
  last_settle_refeed_ = f.now;
  return pipeline.refeed_last_picture(false);
}

zembrik::Status StaticPeriod::act(EncoderPipeline& pipeline, bool keyframe_asked) {
  const Facts f = facts(pipeline);
  if (!f.resend_mode && pipeline.plain_refeeds() == 0 && f.has_pictures)
    pipeline.log()("桌面静止、首帧画面还没压出来 → 改为重复喂帧（编码器是流水线的，不喂就不吐）");
  note_holds(pipeline, f);

  if (f.has_pictures && pipeline.keyframe_pending()) {
    pipeline.request_idr("静止期硬需求补关键帧（重连/丢包）");
    return reencode_idr(pipeline);
  }
  if (f.stuck && f.allow) return rescue_stuck(pipeline, f);
  if (keyframe_asked && f.has_pictures) return answer_keyframe_ask(pipeline, f);
  if (!f.resend_mode) return pipeline.rescue_refeed(false);
  if (f.has_pictures && pipeline.refeeds_since_new() < kMostRefeeds && f.behind) return pipeline.catch_up_refeed();
  if (f.post_change_due) return pipeline.post_change_refeed();
  if (f.allow && f.periodic) return periodic_idr(pipeline, f);
  if (auto settled = settle(pipeline, f)) return *settled;
  pipeline.resend_last_picture();
  return {};
}

}  // namespace quenlo::session
