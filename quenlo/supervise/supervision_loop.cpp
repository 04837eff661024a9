#include "supervise/supervision_loop.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace quenlo::supervise {

namespace {

std::string session_text(std::optional<std::uint32_t> session) {
  return session ? std::to_string(*session) : std::string("<无>");
}

}  // namespace

std::uint32_t failure_backoff_seconds(std::uint32_t fail_count) {
  if (fail_count < 2) return 0;
  if (fail_count - 1 >= 5) return kBackoffCapSeconds;
  return std::min<std::uint32_t>(1U << (fail_count - 1), kBackoffCapSeconds);
}

SupervisionLoop::SupervisionLoop(LoopParts parts) : parts_(std::move(parts)) {
  const std::uint64_t start = parts_.timer.now_ms();
  backoff_until_ = start;
  launch_time_ = start;
  progress_time_ = start;
}

std::optional<int> SupervisionLoop::agent_pid() const {
  if (!slot_) return std::nullopt;
  return slot_->pid;
}

void SupervisionLoop::run() {
  while (tick()) {
  }
}

bool SupervisionLoop::tick() {
  if (parts_.timer.wait_for_stop(kTick)) {
    log("收到停止控制");
    stop_agent(true);
    return false;
  }
  const std::uint64_t now = parts_.timer.now_ms();
  take_events(now);
  if (suspended_) return true;

  const std::optional<std::uint32_t> console = parts_.sessions.console_session();
  if (++ticks_ % kHeartbeatReportEvery == 0) {
    const service::HeartbeatView beat = parts_.link.heartbeat();
    log("心跳：console 会话 = " + std::to_string(console.value_or(kUnknownSession)) + "；IPC 消息 " +
        std::to_string(beat.count) + " 条，最近一次：" + (beat.last_line.empty() ? std::string("<无>") : beat.last_line));
  }
  if (!console) {
    if (agent_session_ || slot_) {
      log("console 会话消失（锁屏/注销/无用户登录）→ 收掉 Agent");
      stop_agent(true);
    }
    agent_session_.reset();
    return true;
  }

  if (slot_) {
    std::string reason;
    const Verdict verdict = judge(now, *console, reason);
    if (verdict == Verdict::alive) return true;
    log("会话 " + session_text(agent_session_) + " → " + std::to_string(*console) + "（Agent " + reason + "）→ 重新注入");
    stop_agent(verdict == Verdict::restart_polite);
    forget_agent(now);
  }

  if (now < backoff_until_) {
    if (!backoff_logged_) {
      log("退避中：" + std::to_string((backoff_until_ - now) / 1000 + 1) + " 秒后再尝试注入");
      backoff_logged_ = true;
    }
    return true;
  }
  if (!agent_session_) log("发现 console 会话 " + std::to_string(*console) + " → 注入 Agent");
  if (!trial_done_) {
    trial_done_ = true;
    parts_.environment_trial(*console, [this] { return parts_.timer.stop_requested(); });
    // A stop asked for during the trial is served by the next tick, before any start.
    if (parts_.timer.stop_requested()) return true;
  }
  inject(parts_.timer.now_ms(), *console);
  agent_session_ = *console;
  backoff_logged_ = false;
  return true;
}

void SupervisionLoop::take_events(std::uint64_t now) {
  const std::vector<SessionEvent> events = parts_.sessions.take_events();
  if (events.empty()) return;
  const std::optional<std::uint32_t> console = parts_.sessions.console_session();
  for (const SessionEvent& event : events) {
    log("会话事件：" + std::string(event_name(event.type)) + "（会话 " + std::to_string(event.session) + "）");
    switch (event_class(event.type)) {
      case EventClass::desktop_available:
        log("  → 桌面恢复可用：强制重新判定并注入");
        agent_session_.reset();
        backoff_until_ = now;
        launch_backoff_ = 1;
        suspended_ = false;
        break;
      case EventClass::desktop_gone: {
        const bool agents_session = slot_ ? event.session == slot_->session : event.session == console;
        if (!agents_session) {
          log("  → 不是 Agent 所在的 console 会话，Agent 照常运行");
          break;
        }
        log("  → 桌面不可用：收掉 Agent，解锁/重连后再注入");
        stop_agent(true);
        forget_agent(now);
        agent_session_.reset();
        suspended_ = true;
        break;
      }
      case EventClass::none: break;
    }
  }
}

SupervisionLoop::Verdict SupervisionLoop::judge(std::uint64_t now, std::uint32_t console, std::string& reason) {
  if (!parts_.launcher.running(slot_->pid)) {
    reason = "已退出";
    return Verdict::restart_polite;
  }
  const service::HeartbeatView beat = parts_.link.heartbeat();
  if (beat.count != 0) {
    const std::uint64_t silence = now > beat.last_tick ? now - beat.last_tick : 0;
    if (silence > kSilenceLimitMs) {
      judge_failure(now);
      const std::string head = "Agent 进程还在，但已 " + std::to_string(silence) + " ms 没有心跳（阈值 " +
                               std::to_string(kSilenceLimitMs) + "ms）→ 判定为卡死";
      if (!backoff_set_) {
        log(head + "，重新注入");
      } else {
        log(head + "；连续第 " + std::to_string(fail_count_) + " 次，退避 " + std::to_string(*backoff_set_) + " 秒后再注入");
      }
      reason = "已判定卡死";
      return Verdict::restart_hard;
    }
    if (life_seconds(now) > kStableSeconds - 1) fail_count_ = 0;
    if (last_progress_ != beat.last_prog) {
      last_progress_ = beat.last_prog;
      progress_time_ = now;
    } else if (now - progress_time_ >= kStallSeconds * 1000) {
      const std::uint64_t stalled = (now - progress_time_) / 1000;
      judge_failure(now);
      log("心跳正常（" + std::to_string(silence) + " ms 前），但采集进度 " + std::to_string(beat.last_prog) + " 已经 " +
          std::to_string(stalled) + " 秒没动 → 判定冻结（连续第 " + std::to_string(fail_count_) + " 次" +
          (backoff_set_ ? "，退避 " + std::to_string(*backoff_set_) + " 秒后再注入" : std::string()) + "）");
      reason = "已判定卡死";
      return Verdict::restart_hard;
    }
  }
  if (!agent_session_ && slot_->session == console) {
    // A desktop-available event forgot the session; the live agent there stays the only one.
    agent_session_ = console;
    return Verdict::alive;
  }
  if (agent_session_ == console) return Verdict::alive;
  reason = "存活但会话变了";
  return Verdict::restart_polite;
}

void SupervisionLoop::judge_failure(std::uint64_t now) {
  ++fail_count_;
  const std::uint64_t life = life_seconds(now);
  if (life < kStableSeconds) {
    log("  该 Agent 只撑了 " + std::to_string(life) + " 秒（< " + std::to_string(kStableSeconds) +
        " 秒，不算稳定）→ 连续故障计数保持为 " + std::to_string(fail_count_));
  }
  backoff_set_.reset();
  if (fail_count_ >= 2) {
    backoff_set_ = failure_backoff_seconds(fail_count_);
    backoff_until_ = now + std::uint64_t{*backoff_set_} * 1000;
  }
}

std::uint64_t SupervisionLoop::life_seconds(std::uint64_t now) const {
  return now > launch_time_ ? (now - launch_time_) / 1000 : 0;
}

void SupervisionLoop::stop_agent(bool polite) {
  if (!slot_) return;
  const Slot agent = *std::exchange(slot_, std::nullopt);
  log("收掉 Agent pid=" + std::to_string(agent.pid) + "（原会话 " + std::to_string(agent.session) + "，" +
      (polite ? "先礼后兵" : "已判定卡死，直接终止") + "）");
  if (!polite) {
    parts_.launcher.terminate(agent.pid);
    return;
  }
  // The STOP write may wait on a peer that no longer reads; ending the agent ends that write.
  std::thread sender([this] { parts_.link.send_stop(); });
  if (parts_.launcher.wait_exit(agent.pid, kPoliteStopWait)) {
    log("Agent 已按 STOP 自行退出");
  } else {
    log("Agent 3 秒内没有自行退出 → 强杀");
    parts_.launcher.terminate(agent.pid);
  }
  sender.join();
}

void SupervisionLoop::forget_agent(std::uint64_t now) {
  parts_.link.reset_heartbeat();
  progress_time_ = now;
  last_progress_.reset();
}

void SupervisionLoop::inject(std::uint64_t now, std::uint32_t console) {
  const std::uint32_t generation = ++generation_;
  const auto fault = [&](std::string_view first, std::string_view every) {
    if (generation == 1) {
      if (const std::uint64_t seconds = parts_.fault_value(first); seconds != 0) return seconds;
    }
    return parts_.fault_value(every);
  };
  LaunchRequest request;
  request.session = console;
  request.hang_seconds = fault("hang", "hangall");
  request.freeze_seconds = fault("freeze", "freezeall");
  if (request.hang_seconds != 0) {
    log("故障注入：第 " + std::to_string(generation) + " 代 Agent 将在启动 " + std::to_string(request.hang_seconds) +
        " 秒后停止上报（模拟卡死）");
  }
  if (request.freeze_seconds != 0) {
    log("故障注入：第 " + std::to_string(generation) + " 代 Agent 将在启动 " + std::to_string(request.freeze_seconds) +
        " 秒后停止抓帧（心跳照发，模拟冻结）");
  }
  if (auto token = parts_.new_token()) {
    request.token = std::move(token.value());
  } else {
    log("getrandom 失败：" + token.error() + " → 这一代不设令牌，Agent 会被拒（宁可断开也不放行）");
  }
  parts_.link.set_token(request.token);

  auto launched = parts_.launcher.launch(request);
  if (!launched) {
    log("组合 #3 这次失败了：" + launched.error());
    launch_backoff_ = std::min(2 * launch_backoff_, kBackoffCapSeconds);
    backoff_until_ = now + std::uint64_t{launch_backoff_} * 1000;
    log("Agent 拉起失败 → " + std::to_string(launch_backoff_) + " 秒后重试");
    return;
  }
  slot_ = Slot{launched.value(), console};
  launch_backoff_ = 1;
  launch_time_ = now;
  log("Agent 已拉起：pid=" + std::to_string(launched.value()));
}

}  // namespace quenlo::supervise
