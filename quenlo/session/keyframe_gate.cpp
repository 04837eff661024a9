#include "session/keyframe_gate.h"

#include <string>

namespace quenlo::session {

namespace {

constexpr std::int64_t kOrphanWindowMs = 2000;
constexpr std::int64_t kStaticMs = 2000;
constexpr std::int64_t kQueueFullCooldownMs = 2000;
constexpr std::int64_t kSummaryMs = 10000;
constexpr std::int64_t kSoftHoldMs = 500;

std::int64_t ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::optional<std::int64_t> ms_since(const std::optional<SteadyTime>& then, SteadyTime now) {
  if (!then) return std::nullopt;
  return ms_between(*then, now);
}

std::string ms_or_dash(const std::optional<std::int64_t>& ms) { return ms ? std::to_string(*ms) : "-"; }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

KeyframeGate::KeyframeGate(GateSettings settings, bool diagnostics, IdrRequests& idr, LogSink log)
    : settings_(settings), diagnostics_(diagnostics), idr_(idr), log_(std::move(log)) {}

void KeyframeGate::once(bool& done, const std::string& message) {
  if (done) return;
  done = true;
  log_(message);
}

void KeyframeGate::note_dup_held() {
  ++counters_.dup_held;
  once(once_.dup, "重复关键帧已扣下第 1 张（上一张关键帧出门还不到 " + std::to_string(settings_.dup_ms) +
                      "ms，这一张装的是同一个画面）—— 之后只在 IDR-SUM 里报 dup_held 计数");
}

void KeyframeGate::note_soft_idr_held() {
  ++counters_.held;
  once(once_.soft, "!! 画面刚变化（<" + std::to_string(kSoftHoldMs) +
                       "ms）且还欠着 → 扣下这张软需求 IDR（它装的是变化**之前**那张还排在流水线里的画面，"
                       "发上去会把刚上屏的新画面顶回去一帧）⇒ 改用补喂 P 帧继续把新画面挤出来");
}

void KeyframeGate::note_reqdup_held() {
  ++counters_.reqdup_held;
  once(once_.reqdup, "控制端要关键帧，但上一张全帧出门还不到 " + std::to_string(settings_.reqdup_ms) +
                         "ms ⇒ 这次改压 P 帧继续追（不压重复的 IDR，省下的是整张全帧的带宽，也不动参考链）"
                         "—— 之后只在 IDR-SUM 里报 reqdup_held 计数");
}

void KeyframeGate::note_feedfresh_held() {
  ++counters_.feedfresh;
  once(once_.feedfresh, "变化当口：rescue 想强制重编一张全帧，但画面才变了不到 " +
                            std::to_string(settings_.feedfresh_ms) +
                            "ms —— P 帧正在把新画面送出去，再插一张全帧只会把它堵在后面（291 实测：11.5KB 的 P 帧 "
                            "0.03 秒vs 322KB 的 IDR 0.85 秒）⇒ 改压 P 帧继续追 —— 之后只在 IDR-SUM 里报feedfresh 计数");
}

KeyframeGate::Verdict KeyframeGate::decide(bool is_keyframe, bool requested, std::optional<std::int64_t> t,
                                           std::optional<std::int64_t> l, SteadyTime now) {
  if (orphan_open_ && (!orphan_start_ || ms_between(*orphan_start_, now) >= kOrphanWindowMs)) {
    orphan_open_ = false;
    orphan_start_.reset();
    orphan_refill_requested_ = false;
    once(once_.orphan_expired, "!! 扣下 IDR 之后 " + std::to_string(kOrphanWindowMs) +
                                   "ms 都没等到补发的那张 —— 编码器可能已经不产关键帧了。为保证画面不冻住，恢复发送 P 帧"
                                   "（这几帧的参考不在对端手上，可能解出旧画面 ⇒ 请查编码器）");
  }
  if (!is_keyframe) return orphan_open_ ? Verdict::drop_orphan : Verdict::pass;
  if (requested) return Verdict::pass;
  if (l && settings_.dupsend_ms > 0 && t && *l < *t && *l < settings_.dupsend_ms) return Verdict::drop_dupsend;
  if (settings_.dup_ms > 0 && l && *l < settings_.dup_ms) return Verdict::hold_dup;
  const bool below_floor = settings_.sponmax_ms == 0 || (l && *l < settings_.sponmax_ms);
  if (settings_.spon && l && below_floor && t && *t >= kStaticMs) return Verdict::hold_spon;
  return Verdict::pass;
}

void KeyframeGate::pass(const AccessUnit& unit, const AccessUnitFacts& facts, bool has_slice,
                        const GateUnitContext& context, SteadyTime now) {
  const bool is_keyframe = facts.has_keyframe;
  const bool requested = is_keyframe && idr_.take_requested();
  counters_.bytes += facts.bytes;
  for (std::size_t type = 0; type < facts.type_counts.size(); ++type) counters_.nal_types[type] += facts.type_counts[type];
  ++counters_.out;
  ++window_out_;
  if (is_keyframe) {
    ++window_idr_;
    ++(requested ? counters_.req : counters_.spon);
  }

  const auto t = ms_since(last_change_, now);
  const auto l = ms_since(last_idr_out_, now);
  const Verdict verdict = decide(is_keyframe, requested, t, l, now);

  if (verdict == Verdict::drop_dupsend) {
    ++counters_.dupsend;
    once(once_.dupsend, "变化当口：上一张全帧出门还不到 " + std::to_string(settings_.dupsend_ms) +
                            "ms，且这一张装的还是同一个画面 ⇒ 直接扣下（对端的 POC/frame_num 才被上一张 IDR 重置过，"
                            "后面 P 帧对着它照样解得出来，**不置 key_pend、不造孤儿帧**）—— 之后只在 IDR-SUM 里报 "
                            "dupsend 计数");
    return;
  }
  if (verdict == Verdict::hold_dup) {
    counters_.dup_held += 2;
    once(once_.dup, "重复关键帧已扣下第 1 张（上一张关键帧出门还不到 " + std::to_string(settings_.dup_ms) +
                        "ms，这一张装的是同一个画面）—— 之后只在 IDR-SUM 里报 dup_held 计数");
  } else if (verdict == Verdict::hold_spon) {
    ++counters_.spon_held;
    once(once_.spon, "静止期自发 IDR 已扣下第 1 张（画面没变，这张全帧没人要）—— 之后只在 IDR-SUM 里报 spon_held 计数");
  }

  if (diagnostics_) {
    const char* kind = is_keyframe ? (requested ? "req" : "spon") : "p";
    const char* tail = verdict == Verdict::hold_dup      ? " HOLD-DUP"
                       : verdict == Verdict::hold_spon   ? " HOLD-SPON"
                       : verdict == Verdict::drop_orphan ? " DROP-ORPHAN"
                                                         : "";
    log_("[diag] OUT n=" + std::to_string(context.frame) + " bytes=" + std::to_string(facts.bytes) +
         " vcl=" + flag(has_slice) + " key=" + flag(is_keyframe) + " kind=" + kind +
         " src=" + (requested ? idr_.current_reason() : std::string("-")) + " behind=" + flag(context.encoder_behind) +
         " since_change=" + ms_or_dash(t) + " since_key=" + ms_or_dash(l) + " held=" + std::to_string(counters_.held) +
         " spon_held=" + std::to_string(counters_.spon_held) + " kp=" + flag(orphan_open_) +
         " orphan=" + std::to_string(counters_.orphan) + tail);
  }
  if (!last_summary_ || ms_between(*last_summary_, now) >= kSummaryMs) write_summary(now);

  switch (verdict) {
    case Verdict::hold_dup:
    case Verdict::hold_spon:
      orphan_open_ = true;
      orphan_start_ = now;
      orphan_refill_requested_ = false;
      if (verdict == Verdict::hold_dup) {
        idr_.request("扣下重复 IDR 后立刻补一张（对端没有参考）");
      } else {
        ++counters_.norefill;
        once(once_.norefill, "静止期扣下一张自发 IDR，且**不再补一张**（画面 " + std::to_string(kStaticMs) +
                                 "ms 没变过，对端显示的就是这个画面；补一张等于用另一张全帧换这张 ⇒ 白扣）—— "
                                 "之后只在 IDR-SUM 里报 norefill 计数；保底是 " +
                                 std::to_string(settings_.sponmax_ms) + "ms 内一定放行一张，画面不会冻住");
      }
      return;
    case Verdict::drop_orphan: act_on_orphan(t); return;
    case Verdict::pass: put_on_queue(unit, is_keyframe, has_slice, facts.bytes, context, now); return;
    case Verdict::drop_dupsend: return;
  }
}

void KeyframeGate::act_on_orphan(std::optional<std::int64_t> t) {
  ++counters_.orphan;
  once(once_.orphan, "扣下 IDR 之后，依赖它的 P 帧一律不发（对端手上没有那张参考，发了就是旧画面 / 花屏）⇒ "
                     "已补要一张 IDR，最多扣 " +
                         std::to_string(kOrphanWindowMs) + "ms；之后只在 IDR-SUM 里报 orphan 计数");
  if (!t || settings_.orphrefill_ms == 0 || *t >= settings_.orphrefill_ms) return;
  if (!orphan_refill_requested_) {
    orphan_refill_requested_ = true;
    ++counters_.orphrefill;
    once(once_.orphrefill, "孤儿窗口里画面刚变过（" + std::to_string(settings_.orphrefill_ms) +
                               "ms 内）⇒ 新画面不能再按孤儿帧丢掉，立刻补一张全帧让它上屏（静止期画面没变 ⇒ "
                               "一个字节不多发）—— 之后只在 IDR-SUM 里报 orphrefill 计数");
    idr_.request("孤儿窗口内画面已变，立刻补一张全帧（新画面被卡住了）");
  } else {
    ++counters_.orphfillowed;
    once(once_.orphfillowed, "孤儿窗口里画面刚变过，但已经欠着一张全帧还没出门 ⇒ 这次**不再重复要**（MFT "
                             "会把排队中的输入帧逐个标成 IDR：一秒连吐十几张 300KB 会把链路压死）—— 之后只在 IDR-SUM "
                             "里报 orphfillowed 计数");
  }
}

void KeyframeGate::put_on_queue(const AccessUnit& unit, bool is_keyframe, bool has_slice, std::uint64_t bytes,
                                const GateUnitContext& context, SteadyTime now) {
  if (is_keyframe) {
    orphan_open_ = false;
    orphan_start_.reset();
    orphan_refill_requested_ = false;
  }
  if (!queue_) return;
  if (!queue_->try_put(QueuedAccessUnit{unit, is_keyframe, has_slice})) {
    ++counters_.queue_full_drops;
    if (counters_.queue_full_drops <= 3)
      log_("推流队列满，丢弃第 " + std::to_string(counters_.queue_full_drops) + " 帧 → 下一帧强制压 IDR");
    if (!last_queue_full_request_ || ms_between(*last_queue_full_request_, now) >= kQueueFullCooldownMs) {
      last_queue_full_request_ = now;
      idr_.request("丢帧后补关键帧（已过 2 秒冷却）");
    }
    return;
  }
  if (diagnostics_)
    log_("[diag] SENT n=" + std::to_string(context.frame) + " bytes=" + std::to_string(bytes) +
         " key=" + flag(is_keyframe));
  if (is_keyframe) last_idr_out_ = now;
}

void KeyframeGate::write_summary(SteadyTime now) {
  const std::int64_t window = last_summary_ ? ms_between(*last_summary_, now) : 0;
  const GateCounters& c = counters_;
  log_("IDR-SUM win=" + std::to_string(window) + "ms out=" + std::to_string(window_out_) + "帧 key=" +
       std::to_string(window_idr_) + "帧（我方 req=" + std::to_string(c.req) + " / 自发 spon=" + std::to_string(c.spon) +
       "）held=" + std::to_string(c.held) + " spon_held=" + std::to_string(c.spon_held) +
       " feed_held=" + std::to_string(c.feed_held) + " dup_held=" + std::to_string(c.dup_held) +
       " reqdup_held=" + std::to_string(c.reqdup_held) + " norefill=" + std::to_string(c.norefill) +
       " rescue_dup=" + std::to_string(c.rescue_dup) + " orphan=" + std::to_string(c.orphan) +
       " orphrefill=" + std::to_string(c.orphrefill) + " orphfillowed=" + std::to_string(c.orphfillowed) +
       " dupsend=" + std::to_string(c.dupsend) + " feedfresh=" + std::to_string(c.feedfresh) +
       " 上次src=" + idr_.last_reason());
  window_out_ = 0;
  window_idr_ = 0;
  last_summary_ = now;
}

}  // namespace quenlo::session
