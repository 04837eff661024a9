#include "roles/desk_host.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "input/input_liveness.h"
#include "push/push_session.h"
#include "roles/desk_agent.h"
#include "support/log_line.h"
#include "support/push_target.h"
#include "support/stdout_log.h"

namespace quenlo::roles {

using support::log_line;

namespace {

// The session's stop flag and why it ends, also raised from a signal handler.
std::atomic<bool> stopped{false};
std::atomic<push::SessionEndCause> end_cause{push::SessionEndCause::none};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<push::SessionEndCause>::is_always_lock_free);

// Hosting ends its agent with SIGTERM (remote control turned off, a new
// session) and with SIGHUP when the hosting program itself is ending; SIGINT
// (Ctrl+C where it runs in a terminal) as SIGTERM. Each ends the session the
// regular way, so the viewer is told why.
extern "C" void on_stop_signal(int number) {
  stop_signal.store(number);
  if (number == SIGHUP) end_cause.store(push::SessionEndCause::host_gone);
  stopped.store(true);
}

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace

zembrik::Status run_desk_host(const DeskHostOptions& host, bool ticket_on_command_line,
                              const SessionParts& parts) {
  input::set_session_quality_cap(host.quality_cap);  // its line still goes to the service's log
  support::set_log_file_name(support::kDeskHostLog);
  support::redirect_stdout_to_log();
  log_line("──────── DeskHost 启动（宿主模式，一次性会话）────────");
  if (host.relay.empty() || host.room.empty() || host.token.empty()) {
    return zembrik::Error{"desk-host 需要 --relay / --room / --token 三个参数"};
  }
  const std::string shown = host.relay + "/" + host.room;  // never the ticket
  if (auto target = support::parse_push_target(shown + "/" + host.token); !target) {
    return zembrik::Error{"推流目标「" + shown + "」非法：" + target.error(), target.kind()};
  }
  if (ticket_on_command_line) log_line("!! 票据写在命令行上，本机其他用户能看到它 → 应经标准输入传入（--token -）");
  log_line("PID=" + std::to_string(::getpid()) + " 会话=" + std::to_string(own_session().value_or(kNoSession)) +
           " 身份=" + describe_token_user());
  log_line("推流目标 = " + shown + "（房间 " + host.room + "）");
  const std::uint64_t seconds = std::clamp(host.session_seconds, kHostSecondsLow, kHostSecondsHigh);
  if (seconds == host.session_seconds) {
    log_line("本次会话最长 " + std::to_string(seconds) + " 秒");
  } else {
    log_line("本次会话最长 " + std::to_string(seconds) + " 秒（传入 " + std::to_string(host.session_seconds) +
             "，已夹到 [30, " + std::to_string(kHostSecondsHigh) + "]）");
  }
  static std::atomic<bool> stopped_by_user{false};
  static const std::atomic<bool> no_freeze{false};
  static service::CaptureCounters counters;
  push::PushSessionArgs args;
  args.session_id = own_session().value_or(kNoSession);
  args.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  args.target_text = shown + "/" + host.token;
  if (host.ready_file) args.ready_file = std::filesystem::path(*host.ready_file);
  // The program that started this host owns it: once that program has gone
  // (it was reparented, or already was at this first look), the session ends too.
  push::SessionHooks hooks = parts.hooks;
  hooks.host_gone = [parent = ::getppid()] { return parent <= 1 || ::getppid() != parent; };
  input::reset_input_liveness();
  catch_stop_signals();
  const std::function<void()> close_notice = parts.notice ? parts.notice(stopped, stopped_by_user) : nullptr;
  push::run_push_session(args, {stopped, stopped_by_user, no_freeze, counters, &end_cause}, hooks);
  if (close_notice) close_notice();
  if (stopped_by_user.load()) {
    const std::string code = std::to_string(kExitStoppedByUser);
    if (end_cause.load() == push::SessionEndCause::input_closed)
      log_line("DeskHost 是输入通道的中继连接关闭结束的 ⇒ 退出码 " + code + "（宿主认到就不重拉）");
    else if (end_cause.load() == push::SessionEndCause::controller_gone)
      log_line("DeskHost 是控制端断开（输入通道关闭或久无输入）结束的 ⇒ 退出码 " + code + "（宿主认到就不重拉）");
    else
      log_line("DeskHost 是被控端点「停止共享」结束的 ⇒ 退出码 " + code + "（宿主认到就不重拉）");
    std::fflush(nullptr);
    std::_Exit(kExitStoppedByUser);
  }
  if (end_cause.load() == push::SessionEndCause::desktop_gone) {
    const char* display = std::getenv("DISPLAY");
    return zembrik::Error{std::string("X 服务已不在，桌面没了（DISPLAY=") + (display ? display : "") + "）"};
  }
  if (stop_signal.load() == SIGHUP) {
    log_line("DeskHost 收到 SIGHUP：宿主程序正在退出 ⇒ 跟着退出");
    return {};
  }
  if (end_cause.load() == push::SessionEndCause::host_gone) {
    log_line("DeskHost 的宿主程序已退出 ⇒ 跟着退出");
    return {};
  }
  if (stop_signal.load() == SIGTERM) {
    log_line("DeskHost 收到 SIGTERM：宿主结束了本次会话 ⇒ 退出");
    return {};
  }
  if (stop_signal.load() == SIGINT) {
    log_line("DeskHost 收到 SIGINT：本次会话被中断 ⇒ 退出");
    return {};
  }
  log_line("DeskHost 到时退出");
  return {};
}

}  // namespace quenlo::roles
