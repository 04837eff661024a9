#include "roles/desk_agent.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "input/input_liveness.h"
#include "platform/files.h"
#include "push/push_session.h"
#include "roles/environment_trials.h"
#include "support/log_line.h"
#include "support/push_target.h"
#include "support/stdout_log.h"

namespace quenlo::roles {

namespace {

using support::log_line;

std::string variable_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string(fallback);
}

std::optional<std::uint32_t> decimal_session(std::string_view id) {
  if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(std::string(id)));
}

constexpr std::size_t kCgroupLimit = 64 * 1024;

}  // namespace

std::optional<std::uint32_t> session_of(std::string_view cgroup, std::string_view session_id) {
  while (!cgroup.empty()) {
    const auto line_end = std::min(cgroup.find('\n'), cgroup.size());
    const std::string_view line = cgroup.substr(0, line_end);
    cgroup.remove_prefix(std::min(line_end + 1, cgroup.size()));
    const auto at = line.find("/session-");
    if (at == std::string_view::npos) continue;
    const auto end = line.find(".scope", at + 9);
    if (end == std::string_view::npos) continue;
    if (auto number = decimal_session(line.substr(at + 9, end - at - 9))) return number;
  }
  return decimal_session(session_id);
}

std::optional<std::uint32_t> own_session() {
  auto cgroup = platform::read_file_capped("/proc/self/cgroup", kCgroupLimit);
  const char* id = std::getenv("XDG_SESSION_ID");
  return session_of(cgroup ? std::string_view(cgroup.value().bytes) : std::string_view(), id ? id : "");
}

namespace {

// The data folder as L12 reads "APPDATA": $XDG_DATA_HOME, else ~/.local/share.
std::string data_folder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return "<未设置>";
}

// HOME, USER, LOGNAME and SHELL from this process's own user entry, before
// any other thread reads the environment; the number of variables set.
int repair_profile() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    log_line("  self_heal: 打不开自己的令牌 → 放弃修正环境");
    return -1;
  }
  int set = 0;
  const std::pair<const char*, const char*> values[] = {
      {"HOME", entry.pw_dir}, {"USER", entry.pw_name}, {"LOGNAME", entry.pw_name}, {"SHELL", entry.pw_shell}};
  for (const auto& [name, value] : values) {
    if (value && *value && ::setenv(name, value, 1) == 0) ++set;
  }
  return set;
}

void start_fault_timer(std::uint64_t seconds, std::string_view done_line, std::atomic<bool>& flag) {
  std::thread([seconds, line = std::string(done_line), &flag] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    log_line(line);
    flag.store(true);
  }).detach();
}

}  // namespace

std::string describe_token_user() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const uid_t uid = ::geteuid();
  const std::string name =
      ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found ? entry.pw_name : "<查不到账户名>";
  return name + " 令牌 UID = " + std::to_string(uid);
}

zembrik::Status run_desk_agent(const DeskAgentRun& run, service::AgentSignals& signals) {
  const DeskAgentOptions& options = run.options;
  support::set_log_file_name(support::kAgentLog);
  support::redirect_stdout_to_log();
  log_line("──────── DeskAgent 启动 ────────");
  const int repaired = repair_profile();  // first: no other thread runs yet
  if (options.hang_seconds != 0) {
    log_line("故障注入：将在 " + std::to_string(options.hang_seconds) + " 秒后停止上报");
    start_fault_timer(options.hang_seconds, "故障注入：到点，置起 HANG（此后不再上报、也不响应指令）", signals.fault_hang);
  }
  if (options.freeze_seconds != 0) {
    log_line("故障注入：将在 " + std::to_string(options.freeze_seconds) + " 秒后停止抓帧（心跳照发）");
    start_fault_timer(options.freeze_seconds, "故障注入：到点，置起 FREEZE（此后不再抓帧，但继续上报）",
                      signals.fault_freeze);
  }
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  const auto found = own_session();
  if (!found) return zembrik::Error{std::string(kNoOwnSession), zembrik::ErrorKind::not_found};
  const std::uint32_t session = *found;
  log_line("PID=" + std::to_string(pid) + " 落在会话 " + std::to_string(session) + "（父服务要求 " +
           std::to_string(options.session) + "）→ " + (session == options.session ? "会话一致" : "**会话不一致，方向错了**"));

  log_line("身份（进程令牌）：" + describe_token_user());
  log_line("身份（环境变量）：" + variable_or("USERDOMAIN", "?") + "\\" + variable_or("USER", "?"));
  log_line("USERPROFILE = " + variable_or("HOME", "<未设置>"));
  log_line("APPDATA = " + data_folder());
  const std::vector<std::string> names = environment_names();
  log_line("标记 ZEMBRIK_PROTO_ENV = " + variable_or("ZEMBRIK_PROTO_ENV", "<不存在>") + "，环境块共 " +
           std::to_string(names.size()) + " 项");
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
  log_line("子进程全部环境变量：" + joined);
  if (repaired >= 0) {
    log_line("  self_heal: 用自身令牌修正了 " + std::to_string(repaired) + " 个变量 → USERPROFILE=" +
             variable_or("HOME", "<未设置>") + " APPDATA=" + data_folder());
  }
  log_line("修正后 USERPROFILE = " + variable_or("HOME", "<未设置>"));
  log_line("修正后 APPDATA = " + data_folder());
  log_line(std::string("令牌提升状态 = ") + (::geteuid() == 0 ? "true" : "false"));
  if (options.token.empty()) log_line("!! 没有拿到令牌 → 发出的消息会被服务拒收（正常拉起时不应出现）");
  if (run.token_on_command_line) log_line("!! 令牌写在命令行上，本机其他用户能看到它 → 应由服务经标准输入传入（--token -）");

  const service::AgentPipeClientConfig pipe{run.pipe_folder, session, pid, options.token};
  std::thread([pipe, &signals] { service::run_agent_pipe_client(pipe, signals, log_line); }).detach();

  static std::atomic<bool> stopped_by_user{false};
  push::PushSessionArgs args;
  args.session_id = session;
  args.deadline = std::chrono::steady_clock::now() + run.life;
  args.target_file = support::push_target_file();
  input::reset_input_liveness();
  const std::function<void()> close_notice =
      run.parts.notice ? run.parts.notice(signals.stop_requested, stopped_by_user) : nullptr;
  push::run_push_session(args, {signals.stop_requested, stopped_by_user, signals.fault_freeze, signals.counters},
                            run.parts.hooks);
  if (close_notice) close_notice();
  log_line(signals.stop_requested.load() ? "DeskAgent 收到 STOP，正常退出" : "DeskAgent 到时退出（未收到 STOP）");
  return {};
}

}  // namespace quenlo::roles
