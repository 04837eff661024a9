#include "roles/service_main.h"

#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logind/logind_source.h"
#include "platform/library.h"
#include "roles/environment_trials.h"
#include "supervise/session_environ.h"
#include "supervise/session_host.h"
#include "supervise/supervision_loop.h"
#include "support/agent_dir.h"
#include "support/decimal.h"
#include "support/log_line.h"
#include "support/settings_file.h"

namespace quenlo::roles {

namespace {

using support::log_line;
using zembrik::Error;

// The stop request as the two signals systemd and a console send; they are
// blocked in every thread and taken here.
class SignalTimer : public supervise::LoopTimer {
 public:
  SignalTimer() {
    ::sigemptyset(&set_);
    ::sigaddset(&set_, SIGTERM);
    ::sigaddset(&set_, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  std::uint64_t now_ms() override { return service::steady_ms()(); }
  bool wait_for_stop(std::chrono::milliseconds limit) override {
    if (stopped_) return true;
    const timespec wait{static_cast<time_t>(limit.count() / 1000), static_cast<long>(limit.count() % 1000) * 1000000};
    stopped_ = ::sigtimedwait(&set_, nullptr, &wait) > 0;
    return stopped_;
  }
  bool stop_requested() override {
    if (!stopped_) {
      const timespec now{0, 0};
      stopped_ = ::sigtimedwait(&set_, nullptr, &now) > 0;
    }
    return stopped_;
  }

 private:
  sigset_t set_{};
  bool stopped_ = false;
};

class LogindSessions : public supervise::SessionSource {
 public:
  explicit LogindSessions(logind::LogindSource& source) : source_(source) {}
  std::optional<std::uint32_t> console_session() override { return source_.console_session(); }
  std::vector<supervise::SessionEvent> take_events() override { return source_.take_events(); }

 private:
  logind::LogindSource& source_;
};

// Twenty children, as the service (W) or the session's user (U), without (x)
// or with (D) the session's display, with each environment block; every wait
// gives way to a stop request.
void environment_trial(const std::filesystem::path& executable, logind::LogindSource& logind, std::uint32_t session,
                       const std::function<bool()>& stop_requested) {
  log_line("──── 环境块传递 12 格对照（会话 " + std::to_string(session) + "）────");
  auto record = logind.session(session);
  if (!record) {
    log_line("  拿不到用户令牌 → 跳过");
    return;
  }
  auto user = supervise::look_up_user(record.value().uid);
  if (!user) {
    log_line("  复制主令牌失败 → 跳过");
    return;
  }
  const supervise::AgentUser& owner = user.value();
  std::vector<std::string> big;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"HOME", owner.home.string()}, {"USER", owner.name}, {"LOGNAME", owner.name},
           {"PATH", "/usr/local/bin:/usr/bin:/bin"}}) {
    if (value.empty()) continue;
    big.push_back(name + "=" + value);
    if (name == "HOME" || name == "USER") log_line("  展开 %" + name + "% → " + value);
  }
  big.emplace_back(roles::kTrialMarker);
  const std::pair<const char*, std::optional<std::vector<std::string>>> blocks[] = {
      {"null", std::nullopt}, {"big", big}, {"tiny", roles::trial_block("tiny")},
      {"selfenv", roles::trial_block("selfenv")}, {"empty", roles::trial_block("empty")}};
  for (const bool desktop : {false, true}) {
    for (const bool as_user : {false, true}) {
      for (const auto& [name, block] : blocks) {
        if (stop_requested()) return;
        roles::TrialChild child{std::string(as_user ? "U" : "W") + (desktop ? "D" : "x") + name, block, std::nullopt};
        if (desktop && !record.value().display.empty()) {
          if (!child.environment) child.environment = roles::trial_block("selfenv");
          child.environment->push_back("DISPLAY=" + record.value().display);
        }
        if (as_user) child.identity = platform::ChildIdentity{owner.uid, owner.gid, owner.groups};
        roles::run_envdump_trial(executable, child, stop_requested);
      }
    }
  }
  log_line("──── 对照结束 ────");
}

bool writable_by_others(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != 0 && info.st_uid != ::geteuid());
}

}  // namespace

zembrik::Status check_service_file(const std::filesystem::path& path) {
  for (const auto& place : {path, path.parent_path()}) {
    struct stat info {};
    if (::stat(place.c_str(), &info) != 0) return Error{place.string() + "：" + std::strerror(errno), zembrik::ErrorKind::not_found};
    if (writable_by_others(info)) {
      return Error{place.string() + " 可被其他用户改写 → 服务拒绝使用", zembrik::ErrorKind::refused};
    }
  }
  return {};
}

std::uint64_t fault_value(const std::filesystem::path& file, std::string_view key) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return 0;
  if (auto safe = check_service_file(file); !safe) {
    log_line("故障注入文件不可信：" + safe.error() + " → 按 0 处理");
    return 0;
  }
  const auto text = support::read_settings(file);
  if (!text) return 0;
  for (const auto& line : text->lines) {
    if (line.key == key) return support::parse_unsigned(line.value, UINT64_MAX).value_or(0);
  }
  return 0;
}

supervise::SessionDesktop session_desktop(const logind::SessionRecord& record,
                                          const std::function<void(std::string_view)>& log) {
  supervise::SessionDesktop desktop{record.uid, record.type, record.display, record.id, "", ""};
  if (record.leader == 0) return desktop;
  auto variables = supervise::leader_variables(record.leader, record.uid);
  if (!variables) {
    log("会话 " + record.id + " 的首进程环境取不到：" + variables.error() + " → 用默认的显示与 ~/.Xauthority");
    return desktop;
  }
  const supervise::SessionVariables& found = variables.value();
  if (desktop.display.empty() && found.display) desktop.display = *found.display;
  if (found.wayland_display) desktop.wayland_display = *found.wayland_display;
  if (found.xauthority) {
    if (auto usable = supervise::check_xauthority(*found.xauthority, record.uid)) {
      desktop.xauthority = *found.xauthority;
    } else {
      log("会话 " + record.id + " 的 XAUTHORITY 不可用：" + usable.error() + " → 改用 ~/.Xauthority");
    }
  }
  return desktop;
}

zembrik::Result<std::string> new_pipe_token() {
  unsigned char bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{std::strerror(errno)};
    have += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

zembrik::Status run_service() {
  support::set_log_file_name(support::kServiceLog);
  if (::geteuid() != 0) {
    return Error{"--service 需要以 root 身份由 systemd 启动（它以会话用户的身份拉起 Agent）", zembrik::ErrorKind::refused};
  }
  auto executable = platform::executable_path();
  if (!executable) return executable.failure();
  if (auto safe = check_service_file(executable.value()); !safe) return safe;

  SignalTimer timer;  // before any thread, so that every thread keeps the signals blocked
  log_line("──────── 服务进程启动 ────────");
  log_line("PID=" + std::to_string(::getpid()) + "（systemd 服务，会话事件来自 logind）");
  auto source = logind::LogindSource::connect(std::nullopt);
  if (!source) return source.failure();
  LogindSessions sessions(*source.value());
  logind::LogindSource& logind = *source.value();
  supervise::SessionAgentHost host(
      supervise::HostPlaces{executable.value()},
      [&logind](std::uint32_t session) -> zembrik::Result<supervise::SessionDesktop> {
        auto record = logind.session(session);
        if (!record) return record.failure();
        return session_desktop(record.value(), log_line);
      },
      log_line);
  log_line("已注册会话事件源（logind）：接受 SIGTERM + 会话变化，状态 = RUNNING");
  const auto fault_file = support::agent_dir() / std::string(kFaultFileName);
  supervise::SupervisionLoop loop(supervise::LoopParts{
      timer,
      sessions,
      host,
      host,
      log_line,
      [fault_file](std::string_view key) { return fault_value(fault_file, key); },
      new_pipe_token,
      [&](std::uint32_t session, const std::function<bool()>& stop_requested) {
        environment_trial(executable.value(), logind, session, stop_requested);
      },
  });
  loop.run();
  log_line("──────── 服务进程退出 ────────");
  return {};
}

}  // namespace quenlo::roles
