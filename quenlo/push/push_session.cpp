#include "push/push_session.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>

#include "capture/capture_counting.h"
#include "capture/picture_checks.h"
#include "desk_protocol/clip_frames.h"
#include "input/input_liveness.h"
#include "push/session_setup.h"
#include "session/display_restore.h"
#include "session/keep_warm.h"
#include "session/session_diagnostics.h"
#include "session/static_period.h"
#include "support/agent_dir.h"
#include "support/log_line.h"

namespace quenlo::push {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::log_line;

constexpr std::uint32_t kIdleWaitMs = 33;
constexpr std::uint32_t kEncodeWatchStepMs = 1;
constexpr std::uint64_t kViewerSilenceSeconds = 15;
constexpr auto kFreezeSleep = 200ms;
constexpr auto kEmptyFrameGap = 11ms;
constexpr std::uint32_t kFirstPictureTries = 12;
constexpr double kFirstPictureNonblack = 0.02;
constexpr auto kStallLimit = 10s;
constexpr std::uint64_t kRebuildAfterFailures = 20;
constexpr std::uint64_t kRebuildAfterNewFrameFailures = 8;
constexpr int kRelostTries = 6;
constexpr auto kSenderJoinLimit = 15s;

struct SessionTotals {
  std::uint64_t passes = 0;
  std::uint64_t new_frames = 0;
  std::uint64_t empty_frames = 0;
  std::uint64_t timeouts = 0;
};

void log_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) log_line(line);
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

convert::BgraView view_of(const cap::CapturedPicture& picture) {
  return {picture.pixels, picture.stride, picture.width, picture.height};
}

// The converter's messages, one log line each.
class LogLineBuffer final : public std::stringbuf {
 protected:
  int sync() override {
    std::string text = str();
    str("");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end > start) log_line(text.substr(start, end - start));
    }
    if (start < text.size()) str(text.substr(start));
    return 0;
  }
  int_type overflow(int_type c) override {
    const int_type result = std::stringbuf::overflow(c);
    if (c == '\n') sync();
    return result;
  }
};

class PushSession {
 public:
  PushSession(const PushSessionArgs& args, const SessionFlags& flags, const SessionHooks& hooks)
      : args_(args), flags_(flags), hooks_(hooks), requests_(input::viewer_requests()), messages_(&message_buffer_) {}

  void run();

 private:
  bool set_up_capture();
  bool wait_unless_ending(std::chrono::milliseconds wait);
  void build_pipeline();
  // false: the session ends.
  bool end_checks();
  void take_requests(bool& keyframe_taken);
  std::uint32_t pipeline_steps();
  // The next capture outcome within the wait; units of a finished encode go out meanwhile.
  cap::AcquireOutcome acquire(std::uint32_t wait_ms);
  // Waits for the new picture on the encoder's thread and lets its units go.
  void settle_encoder();
  bool handle(cap::AcquireOutcome outcome, bool keyframe_taken);
  void new_picture(const cap::CapturedPicture& picture);
  void empty_frame(const cap::CapturedPicture& picture);
  void timed_out(bool keyframe_taken);
  bool output_lost(const std::string& reason);
  void push_cursor(const cap::CapturedPicture& picture);
  void count_feed_failure(const zembrik::Error& error, std::string_view label);
  void rebuild_after_feed_failures();
  void watch_stall();
  std::uint64_t progress_bytes() const;
  void follow_display();
  void report_encoder();
  void tell_viewer_end();
  void finish();

  const PushSessionArgs& args_;
  const SessionFlags& flags_;
  // The caller's, else the session's own: the viewer is told either way.
  std::atomic<SessionEndCause> own_end_cause_{SessionEndCause::none};
  std::atomic<SessionEndCause>* end_cause_ = flags_.end_cause ? flags_.end_cause : &own_end_cause_;
  const SessionHooks& hooks_;
  input::ViewerRequests& requests_;
  LogLineBuffer message_buffer_;
  std::ostream messages_;
  session::PipelineEnvironment pipeline_env_ = session::process_pipeline_environment(messages_);
  session::SessionDiagnostics diag_{support::agent_dir(), pipeline_env_.diagnostics, [](std::string_view line) { log_line(line); }};
  // Puts the display mode back on every way out of the session.
  std::optional<session::DisplayRestoreGuard> display_guard_;

  Clock::time_point started_ = Clock::now();
  SessionCapture desk_;
  std::unique_ptr<session::EncoderPipeline> pipeline_;
  std::optional<session::KeepWarm> keep_warm_;
  session::StaticPeriod static_period_;
  std::optional<CursorPush> cursor_;

  // Shared with the sender's reconnects (see LinkSetup).
  std::shared_ptr<side_channel::StopFlag> stop_ = std::make_shared<side_channel::StopFlag>();
  PushEnvironment push_env_ = process_push_environment();
  const std::uint64_t fallbacks_at_start_ = plain_fallback_count().load();
  SessionLinks links_;
  bool relay_push_ = false;  // the connections go to a relay room

  SessionTotals totals_;
  std::uint64_t feed_failure_total_ = 0;
  std::uint32_t first_picture_tries_ = 0;
  std::optional<Clock::time_point> last_empty_;
  std::uint64_t stall_bytes_ = 0;
  Clock::time_point stall_since_ = Clock::now();
};

bool PushSession::set_up_capture() {
  auto opened = open_session_capture(hooks_.pick_capture_output ? hooks_.pick_capture_output() : 0,
                                     [this](std::chrono::milliseconds wait) { return wait_unless_ending(wait); });
  if (!opened) return false;
  desk_ = std::move(*opened);
  return true;
}

// Waits up to `wait`; true as soon as the session is to end (a STOP, its
// deadline or its own stop), so a retry never holds an ending session.
bool PushSession::wait_unless_ending(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (flags_.stopped.load() || Clock::now() >= args_.deadline) return true;
    if (stop_->wait_for(20ms)) return true;
  }
  return flags_.stopped.load() || Clock::now() >= args_.deadline;
}

void PushSession::build_pipeline() {
  auto built = session::EncoderPipeline::build({desk_.size.width, desk_.size.height}, pipeline_env_);
  if (!built) {
    log_line("!! 编码管线建不起来（" + built.error() + "）→ 本轮降级为「只采集不编码」");
    return;
  }
  pipeline_ = std::move(built).value();
  keep_warm_.emplace(session::process_keep_warm([](std::string_view line) { log_line(line); }));
  CursorPushPorts ports;
  ports.display = [this]() -> std::optional<DisplayModesFacts> {
    if (!hooks_.display) return std::nullopt;
    return DisplayModesFacts{
        hooks_.display->display_mode_sizes(), {desk_.size.width, desk_.size.height}, hooks_.display->pick_text()};
  };
  ports.no_output_attached = hooks_.no_output_attached;
  // As the being-controlled notice has it: a plain-TCP fallback of this session.
  ports.picture_unencrypted = [fallbacks = fallbacks_at_start_] { return plain_fallback_count().load() > fallbacks; };
  ports.log = [](std::string_view line) { log_line(line); };
  cursor_.emplace(std::move(ports), requests_);
  stall_bytes_ = 0;
  stall_since_ = Clock::now();
}

bool PushSession::end_checks() {
  if (Clock::now() >= args_.deadline || flags_.stopped.load()) return false;
  const bool input_closed = requests_.input_closed.load();
  if (input_closed || input::input_liveness().input_last_seen() >= kViewerSilenceSeconds) {
    // A closed connection is what was seen, not that the controller left.
    if (!input_closed)
      log_line("控制端已断开 ⇒ 结束本轮托管会话（提示窗口随即关闭）");
    else
      log_line(std::string(relay_push_ ? "输入通道的中继连接已关闭" : "输入通道的连接已关闭") +
               " ⇒ 结束本轮托管会话（提示窗口随即关闭）");
    end_cause_->store(input_closed ? SessionEndCause::input_closed : SessionEndCause::controller_gone);
    flags_.stopped.store(true);
    flags_.stopped_by_user.store(true);
    return false;
  }
  if (hooks_.host_gone && hooks_.host_gone()) {
    log_line("启动本采集进程的宿主程序已退出 ⇒ 结束本轮托管会话");
    end_cause_->store(SessionEndCause::host_gone);
    flags_.stopped.store(true);
    return false;
  }
  if (links_.sender && links_.sender->ended()) {
    log_line("!! 推流发送线程已退出（明文推流没有重连目标，对面已不收）→ 结束本轮会话");
    return false;
  }
  return true;
}

void PushSession::take_requests(bool& keyframe_taken) {
  if (input::input_liveness().first_pointer_command_seen()) diag_.note_first_input(totals_.new_frames);
  keyframe_taken = requests_.keyframe_requested.exchange(false);
  if (keyframe_taken && pipeline_) pipeline_->request_idr("控制端主动请求关键帧");
  if (const auto preset = requests_.quality_preset_pending.exchange(0); preset != 0 && pipeline_)
    pipeline_->apply_quality_preset(preset);
  if (const auto area = requests_.display_area_pending.exchange(0); area != 0) {
    const session::PictureSize size{area >> 16, area & 0xFFFF};
    const std::string shown = size_text(size.width, size.height);
    if (!hooks_.display) {
      log_line("显示区 " + shown + "：本机没有可跟随的显示模式");
      return;
    }
    constexpr std::string_view kLater = "推流中不切（切了会话会直接死），已记账到下次连接开工前";
    std::visit(
        [&](const auto& outcome) {
          using T = std::decay_t<decltype(outcome)>;
          if constexpr (std::is_same_v<T, session::AreaSwitchNext>) {
            log_line("显示区 " + shown + " → 记账：下次连接开工前把桌面切到 " +
                     size_text(outcome.size.width, outcome.size.height) + "（" + std::string(kLater) + "）");
          } else if constexpr (std::is_same_v<T, session::AreaRestoreNext>) {
            log_line("显示区 " + shown + " → 记账：下次连接开工前把桌面还回基准 " +
                     size_text(outcome.size.width, outcome.size.height) + "（" + std::string(kLater) + "）");
          } else {
            log_line("显示区 " + shown + "：" + outcome.message);
          }
        },
        hooks_.display->note_display_area(size));
  }
}

void PushSession::rebuild_after_feed_failures() {
  log_line("!! 连续 " + std::to_string(pipeline_->consecutive_feed_failures) +
           " 次喂帧都被拒绝（多半是 MF_E_NOTACCEPTING：编码器不再接受输入，这个状态不会自己好）→ "
           "原地重建编码管线，会话不断");
  if (auto rebuilt = pipeline_->rebuild_in_place()) {
    feed_failure_total_ = 0;
    pipeline_->consecutive_feed_failures = 0;
  } else {
    log_line("编码管线重建失败（" + rebuilt.error() + "）→ 只能等 push_silence 看门狗收尾");
    pipeline_->consecutive_feed_failures = 0;
  }
}

// Bytes that really left: the sender's when there is one, else what passed the gate.
std::uint64_t PushSession::progress_bytes() const {
  return links_.sender ? links_.sender->stats().bytes_written.load() : pipeline_->total_bytes();
}

void PushSession::watch_stall() {
  const auto now = Clock::now();
  const std::uint64_t bytes = progress_bytes();
  // A sender waiting for the relay is not a stalled encoder.
  if (bytes != stall_bytes_ || (links_.sender && links_.sender->stats().reconnecting.load())) {
    stall_bytes_ = bytes;
    stall_since_ = now;
    return;
  }
  if (now - stall_since_ < kStallLimit) return;
  const auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - stall_since_).count());
  if (auto rebuilt = pipeline_->rebuild_in_place(); !rebuilt) {
    log_line("!! 已经 " + seconds + " 秒没有向中继交出任何字节，且编码管线重建也失败（" + rebuilt.error() +
             "）→ 结束采集进程，由宿主侧的房间守护重新拉起一个全新的 Agent");
    flags_.counters.lost.fetch_add(1);
    links_.input.reset();  // its end releases what the viewer holds down
    if (display_guard_) display_guard_->restore();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  feed_failure_total_ = 0;
  pipeline_->consecutive_feed_failures = 0;
  stall_bytes_ = progress_bytes();
  stall_since_ = now;
  log_line("已 " + seconds +
           " 秒没有新字节 → 编码管线已原地重建，**这一轮不退出**；再看 10 秒，真的还不出字节才考虑收尾");
}

std::uint32_t PushSession::pipeline_steps() {
  if (auto collected = pipeline_->collect_finished(); !collected)
    count_feed_failure(collected.failure(), "编码新帧失败：");
  if (links_.sender && links_.sender->stats().reconnected.exchange(false)) pipeline_->request_idr("发送线程重连后补关键帧");
  if (requests_.codec_changed.exchange(false)) {
    const desk_protocol::VideoCodec wanted =
        requests_.prefer_hevc.load() ? desk_protocol::VideoCodec::hevc : desk_protocol::VideoCodec::h264;
    if (wanted != pipeline_->encoder().codec()) {
      pipeline_->switch_codec(wanted);
      feed_failure_total_ = 0;
    }
  }
  if (pipeline_->consecutive_feed_failures >= kRebuildAfterFailures) rebuild_after_feed_failures();
  watch_stall();
  return pipeline_->next_frame_wait_ms();
}

void PushSession::count_feed_failure(const zembrik::Error& error, std::string_view label) {
  ++pipeline_->consecutive_feed_failures;
  if (feed_failure_total_++ < 3) log_line(std::string(label) + error.message);
}

void PushSession::push_cursor(const cap::CapturedPicture& picture) {
  ClipSend send;
  if (links_.clip && links_.clip->writer()) {
    send = [writer = links_.clip->writer()](desk_protocol::ClipFrameType type, std::string_view payload) {
      return writer->try_send_clip_frame(static_cast<std::uint8_t>(type), payload);
    };
  }
  cursor_->push({picture, *desk_.capture, {desk_.size.width, desk_.size.height}, pipeline_->encode_size()},
                pipeline_->converter(), send, Clock::now());
}

void PushSession::new_picture(const cap::CapturedPicture& picture) {
  ++totals_.new_frames;
  diag_.on_new_picture(picture, input::input_liveness().last_pointer_input());
  if (!pipeline_) return;
  push_cursor(picture);
  if (const auto wait = pipeline_->until_feed_due(); wait && wait->count() >= 2) {
    // The picture before goes out first: the pacing does not hold it back.
    settle_encoder();
    if (const auto left = pipeline_->until_feed_due()) std::this_thread::sleep_for(*left);
    ++pipeline_->paced_frames;
  }
  if (auto fed = pipeline_->feed_new_frame(view_of(picture)); fed) {
    pipeline_->consecutive_feed_failures = 0;
    return;
  } else {
    count_feed_failure(fed.failure(), "编码新帧失败：");
  }
  if (pipeline_->consecutive_feed_failures < kRebuildAfterNewFrameFailures) return;
  log_line("!! 连续 " + std::to_string(pipeline_->consecutive_feed_failures) +
           " 次喂帧失败 → 立刻原地重建编码管线（不等静默看门狗）");
  if (auto rebuilt = pipeline_->rebuild_in_place()) {
    pipeline_->consecutive_feed_failures = 0;
    stall_bytes_ = progress_bytes();
    stall_since_ = Clock::now();
    log_line("  编码管线已原地重建，继续推流");
  } else {
    log_line("!! 原地重建也失败（" + rebuilt.error() + "）→ 交给静默看门狗收尾");
  }
}

void PushSession::empty_frame(const cap::CapturedPicture& picture) {
  ++totals_.empty_frames;
  if (!pipeline_) return;
  settle_encoder();
  const auto now = Clock::now();
  if (last_empty_ && now - *last_empty_ < kEmptyFrameGap)
    std::this_thread::sleep_for(kEmptyFrameGap - (now - *last_empty_));
  last_empty_ = Clock::now();
  push_cursor(picture);
  if (pipeline_->new_frames() != 0 || first_picture_tries_ >= kFirstPictureTries) return;
  ++first_picture_tries_;
  const double ratio = cap::nonblack_ratio(picture.pixels, picture.stride, picture.width, picture.height);
  if (ratio < kFirstPictureNonblack) return;
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.1f", ratio * 100);
  log_line("桌面一直没有变化 → 拿第 " + std::to_string(first_picture_tries_) + " 张空帧当首帧素材（非黑占比 " + shown +
           "%，使后面的关键帧请求能兑现）");
  if (auto fed = pipeline_->feed_new_frame(view_of(picture)); !fed)
    count_feed_failure(fed.failure(), "编码首帧素材失败：");
}

void PushSession::timed_out(bool keyframe_taken) {
  ++totals_.timeouts;
  if (!pipeline_) return;
  // The still-period decisions look at what came out of the encoder.
  settle_encoder();
  pipeline_->note_capture_timeout();
  if (keep_warm_) {
    session::KeepWarmView view{pipeline_->encoder().codec(), links_.sender ? &links_.sender->queue() : nullptr, pipeline_->new_frames(),
                      pipeline_->gate().last_change(), stall_since_};
    keep_warm_->step(view, Clock::now());
  }
  if (auto acted = static_period_.step(*pipeline_, keyframe_taken); !acted) {
    count_feed_failure(acted.failure(), "静态重发失败：");
  } else {
    pipeline_->consecutive_feed_failures = 0;
  }
}

// True: the loop goes on.
bool PushSession::output_lost(const std::string& reason) {
  if (desk_.capture->server_gone()) {
    // A server that answers at the display later is another desktop, without
    // this session's notice: it is not captured.
    log_line("第 " + std::to_string(totals_.passes) + " 帧 AcquireNextFrame 失败（" + reason +
             "）—— 与 X 服务的连接断了 ⇒ 桌面没了，结束本轮托管会话");
    end_cause_->store(SessionEndCause::desktop_gone);
    return false;
  }
  log_line("第 " + std::to_string(totals_.passes) + " 帧 AcquireNextFrame 失败（" + reason +
           "，桌面复制失效，多半是显示切换）→ 原地重建 duplication");
  desk_.capture.reset();
  if (hooks_.pick_capture_output) desk_.output_index = hooks_.pick_capture_output();
  auto wait = 30ms;
  std::string last_error;
  zembrik::ErrorKind last_kind = zembrik::ErrorKind::other;
  for (int attempt = 1; attempt <= kRelostTries; ++attempt) {
    auto opened = desk_.source->open_x11_output(desk_.output_index);
    if (opened) {
      if (attempt > 1) log_line("duplication 重建成功（第 " + std::to_string(attempt) + " 次尝试）");
      const cap::ModeSize size = opened.value()->mode();
      if (size != desk_.size) {
        log_line("重建后桌面尺寸变了（" + std::to_string(desk_.size.width) + "x" +
                 std::to_string(desk_.size.height) + " → " + std::to_string(size.width) + "x" +
                 std::to_string(size.height) + "）—— 编码管线绑的还是旧尺寸，结束本次采集");
        return false;
      }
      desk_.capture = std::move(opened).value();
      install_capture_mapping(desk_);
      if (pipeline_) pipeline_->request_idr("桌面复制失效后原地重建");
      return true;
    }
    last_error = opened.error();
    last_kind = opened.kind();
    if (opened.kind() == zembrik::ErrorKind::not_found) break;
    if (attempt < kRelostTries) {
      std::this_thread::sleep_for(wait);
      wait = std::min<std::chrono::milliseconds>(wait * 2, 500ms);
    }
  }
  log_line("duplication 重建失败（" + last_error + "；重试 " + std::to_string(kRelostTries) +
           " 次仍拿不到）—— 本机可能已切走显示或 X 服务已退出");
  // No X server answers at the display any more: the desktop itself is gone.
  if (last_kind == zembrik::ErrorKind::unavailable) {
    log_line("X 服务已不在 ⇒ 桌面没了，结束本轮托管会话");
    end_cause_->store(SessionEndCause::desktop_gone);
  }
  return false;
}

void PushSession::settle_encoder() {
  if (auto settled = pipeline_->settle(); !settled) count_feed_failure(settled.failure(), "编码新帧失败：");
}

cap::AcquireOutcome PushSession::acquire(std::uint32_t wait_ms) {
  // While a picture is on the encoder's thread the wait goes in short steps,
  // so that its units leave as soon as they are out.
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (pipeline_ && pipeline_->encoding()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 1) break;
    cap::AcquireOutcome outcome = desk_.capture->acquire_next_frame(kEncodeWatchStepMs);
    if (!std::holds_alternative<cap::FrameTimeout>(outcome)) return outcome;
    if (auto collected = pipeline_->collect_finished(); !collected)
      count_feed_failure(collected.failure(), "编码新帧失败：");
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return desk_.capture->acquire_next_frame(static_cast<std::uint32_t>(std::max<std::int64_t>(left, 0)));
}

bool PushSession::handle(cap::AcquireOutcome outcome, bool keyframe_taken) {
  cap::count_acquisition(flags_.counters, outcome);
  if (auto* picture = std::get_if<cap::CapturedPicture>(&outcome)) {
    if (picture->empty || picture->present_time == 0) {
      empty_frame(*picture);
    } else {
      new_picture(*picture);
    }
    return true;
  }
  if (std::holds_alternative<cap::FrameTimeout>(outcome)) {
    timed_out(keyframe_taken);
    return true;
  }
  if (auto* lost = std::get_if<cap::OutputLost>(&outcome)) return output_lost(lost->reason);
  log_line("第 " + std::to_string(totals_.passes) + " 帧 AcquireNextFrame 失败：" +
           std::get<zembrik::Error>(outcome).message + " —— 这个错误码重建也救不回，结束本次采集");
  return false;
}

void PushSession::report_encoder() {
  session::EncoderReport report;
  report.session_id = std::to_string(args_.session_id);
  report.elapsed = Clock::now() - started_;
  report.new_frames_fed = pipeline_->new_frames();
  report.resends = pipeline_->resends();
  report.catch_up_refeeds = pipeline_->refeeds();
  report.paced_frames = pipeline_->paced_frames;
  report.encoded_bytes = pipeline_->total_bytes();
  report.outputs_without_timestamps = pipeline_->outputs_without_timestamps();
  report.encode_ms_sum = pipeline_->quality().encode_ms_sum();
  report.feed_failures = feed_failure_total_;
  if (links_.sender) {
    const SenderStats& s = links_.sender->stats();
    report.sender = session::SenderReport{s.bytes_written.load(), s.frames_dropped.load(), s.write_failures.load()};
  }
  const session::GateCounters& gate = pipeline_->gate().counters();
  report.gate_queue_full_drops = gate.queue_full_drops;
  report.nal_types = gate.nal_types;
  report.outputs_without_slice = pipeline_->outputs_without_slice();
  if (keep_warm_) {
    report.filler_units = keep_warm_->filler_units();
    report.filler_bytes = keep_warm_->filler_bytes();
    report.filler_dropped = keep_warm_->dropped_units();
  }
  log_lines(session::encoder_report_lines(report));
}

// The viewer learns why the session ends, unless it is the one that left (or
// its input connection closed under it); an end the host restarts from while
// the X server stays (a lost output, a stalled stream) is not told.
void PushSession::tell_viewer_end() {
  using desk_protocol::SessionEndReason;
  const SessionEndCause cause = end_cause_->load();
  std::optional<SessionEndReason> reason;
  if (cause == SessionEndCause::host_gone) {
    reason = SessionEndReason::host_ended;
  } else if (cause == SessionEndCause::desktop_gone) {
    reason = SessionEndReason::desktop_gone;
  } else if (cause == SessionEndCause::controller_gone || cause == SessionEndCause::input_closed) {
    return;
  } else if (flags_.stopped_by_user.load()) {
    reason = SessionEndReason::stopped_by_user;
  } else if (flags_.stopped.load()) {
    reason = SessionEndReason::stopped;
  } else if (Clock::now() >= args_.deadline) {
    reason = SessionEndReason::time_limit;
  }
  if (!reason || !links_.clip || !links_.clip->writer()) return;
  const char byte = static_cast<char>(*reason);
  if (auto sent = links_.clip->writer()->send_clip_frame(static_cast<std::uint8_t>(desk_protocol::ClipFrameType::session_end),
                                                   std::string_view(&byte, 1));
      !sent)
    log_line("告诉控制端会话结束失败：" + sent.error());
  else
    log_line("已告诉控制端：会话结束（原因 " + std::to_string(static_cast<int>(*reason)) + "）");
}

void PushSession::finish() {
  tell_viewer_end();
  // First the input: its end releases what the viewer holds down, at once.
  links_.input.reset();
  stop_->raise();  // a sender still reconnecting gives up
  log_lines(session::capture_report_lines({std::to_string(args_.session_id), totals_.new_frames, totals_.empty_frames,
                                  totals_.timeouts, Clock::now() - started_, diag_.dirty()}));
  if (pipeline_) {
    if (auto drained = pipeline_->drain_encoder(); !drained) log_line("编码器收尾失败：" + drained.error());
  }
  if (links_.sender && !links_.sender->finish(kSenderJoinLimit))
    log_line("!! 发送线程 " + std::to_string(kSenderJoinLimit.count()) + " 秒内没有收尾（连接写不动）→ 不再等它");
  if (links_.direct_closer) links_.direct_closer();
  if (pipeline_) {
    report_encoder();
    pipeline_->attach_queue(nullptr);
  }
  pipeline_.reset();
  log_lines(session::input_report_lines({requests_.pointer_command_count.load(),
                                input::input_liveness().first_pointer_command_seen(), diag_.after_input(),
                                diag_.new_frames_at_first_input(), totals_.new_frames}));
  diag_.end();
  if (display_guard_) display_guard_->restore();
  log_line("──────── DeskAgent 结束 ────────");
  desk_.capture.reset();
}

void PushSession::follow_display() {
  display_guard_.emplace(*hooks_.display, [](std::string_view line) { log_line(line); });
  std::visit(
      [](const auto& outcome) {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, session::FollowKeep>) {
          log_line("开工前跟随显示区：" + outcome.message);
        } else if constexpr (std::is_same_v<T, session::FollowSwitched>) {
          log_line("开工前跟随显示区：桌面分辨率 " + size_text(outcome.from.width, outcome.from.height) + " 切到 " +
                   size_text(outcome.to.width, outcome.to.height) + "（消黑边）");
        } else if constexpr (std::is_same_v<T, session::FollowRestored>) {
          log_line("开工前跟随显示区：桌面分辨率 " + size_text(outcome.from.width, outcome.from.height) + " 还回基准 " +
                   size_text(outcome.to.width, outcome.to.height) + " " + outcome.note);
        } else {
          log_line("开工前跟随显示区：失败 —— " + outcome.message);
        }
      },
      hooks_.display->follow_before_start());
}

void PushSession::run() {
  if (hooks_.display) follow_display();
  if (!set_up_capture()) return;
  build_pipeline();
  if (pipeline_) {
    if (args_.ready_file) log_line("就绪标记将写入 " + args_.ready_file->string());
    if (auto target = read_push_target(args_)) {
      relay_push_ = target->room.has_value();
      links_ = connect_session_links(*target, {args_, stop_, push_env_}, *pipeline_);
    }
  }
  for (;; ++totals_.passes) {
    if (!end_checks()) break;
    if (flags_.freeze.load()) {
      std::this_thread::sleep_for(kFreezeSleep);
      continue;
    }
    bool keyframe_taken = false;
    take_requests(keyframe_taken);
    const std::uint32_t wait = pipeline_ ? pipeline_steps() : kIdleWaitMs;
    if (!handle(acquire(wait), keyframe_taken)) break;
  }
  finish();
}

}  // namespace

std::string shown_target(std::string_view text) {
  const auto first = text.find('/');
  if (first == std::string_view::npos) return std::string(text);
  const auto second = text.find('/', first + 1);
  return std::string(text.substr(0, second));
}

void run_push_session(const PushSessionArgs& args, const SessionFlags& flags, const SessionHooks& hooks) {
  PushSession(args, flags, hooks).run();
}

}  // namespace quenlo::push
