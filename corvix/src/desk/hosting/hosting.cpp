#include "desk/hosting/hosting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "core/data_dir.h"
#include "core/quit.h"
#include "desk/hosting/agent_copy.h"
#include "desk/hosting/explain.h"
#include "desk/log_target.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace corvix::desk {

namespace {

constexpr int kExitStoppedByUser = 77;
constexpr std::uint64_t kLogReadLimit = 1 << 20;
constexpr std::size_t kTicketLimit = 4096;
constexpr const char* kPidFile = "agent.pid";
constexpr const char* kAgentLog = "_proto_desk_host.log";

void remove_quietly(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

// The process's start time in clock ticks since boot (/proc/PID/stat, field 22).
std::optional<std::string> start_time_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index)
    if (index == 22) return field;
  return std::nullopt;
}

std::string executable_of(int pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

Result<platform::UniqueFd> ticket_input(const std::string& ticket) {
  if (ticket.size() > kTicketLimit) return Error{"ticket too long"};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return Error{std::strerror(errno)};
  platform::UniqueFd read_end(ends[0]);
  platform::UniqueFd write_end(ends[1]);
  for (std::size_t done = 0; done < ticket.size();) {
    const ssize_t n = ::write(write_end.get(), ticket.data() + done, ticket.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{std::strerror(errno)};
    done += static_cast<std::size_t>(n);
  }
  return read_end;
}

// The room and relay come from the service's job and go on the agent's command
// line: a value the agent could read as an option, or one that white space or
// control characters (C0, DEL, C1) split or hide, is refused before it starts.
Status check_host_argument(std::string_view what, std::string_view value) {
  bool bad = value.starts_with('-');
  for (std::size_t i = 0; i < value.size() && !bad; ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    const bool c1 = byte == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(value[i + 1]) <= 0x9F;
    bad = byte <= 0x20 || byte == 0x7F || c1;
  }
  if (!bad) return {};
  return Error{"拉起采集进程前拒绝：" + std::string(what) + " 不能以 - 开头，也不能含空白或控制字符",
               ErrorKind::invalid_argument};
}

}  // namespace

std::vector<std::string> desk_host_arguments(const HostRequest& request, const std::filesystem::path& marker,
                                             std::chrono::seconds secs) {
  std::vector<std::string> out{"desk-host", "--relay", request.relay, "--room",       request.room,
                               "--token",   "-",       "--secs",      std::to_string(secs.count()),
                               "--ready-file", marker.string()};
  if (request.quality_cap) out.insert(out.end(), {"--qcap", std::to_string(*request.quality_cap)});
  return out;
}

Hosting::Hosting(std::filesystem::path data_dir, HostingLimits limits)
    : data_dir_(std::move(data_dir)), limits_(std::move(limits)) {}

Hosting::~Hosting() {
  {
    std::lock_guard lock(guardian_mutex_);
    guardian_stop_ = true;
  }
  guardian_wake_.notify_all();
  if (guardian_.joinable()) guardian_.join();
  (void)stop_session(take_slot(), true);
}

Hosting& Hosting::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<Hosting>()) return *existing;
  auto made = std::make_shared<Hosting>(store::data_dir());
  app.manage(made);
  app.manage(std::shared_ptr<devices::DeskHostingPort>(made));
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending) {
    if (const auto hosting = weak.lock()) (void)hosting->stop_as_host_ends();  // logged
  });
  return *made;
}

std::optional<Hosting::Session> Hosting::take_slot() {
  std::lock_guard lock(slot_mutex_);
  return std::exchange(slot_, std::nullopt);
}

Status Hosting::stop_session(std::optional<Session> session, bool log_it) {
  if (!session) return {};
  const auto status = session->process->stop(limits_.stop_grace);
  Status ended;
  if (!status) {
    const std::string text = "kill 采集进程 " + std::to_string(session->process->pid()) + " 失败：没有在限定时间内结束";
    log::warn(kLog, "[desk] " + text);
    ended = Error{text};
  } else if (log_it) {
    log::info(kLog, "[desk] 已结束上一轮托管会话（房间 " + session->request.room + "，存活 " +
                        lifetime_text(std::chrono::steady_clock::now() - session->started) + "）");
  }
  remove_quietly(session->marker);
  remove_quietly(data_dir_ / "desk" / kPidFile);
  return ended;
}

// An agent recorded by an earlier run of this program (which ended without
// stopping it) is stopped only when the record still names that very process.
void Hosting::stop_recorded_agent() {
  const auto path = data_dir_ / "desk" / kPidFile;
  const auto read = platform::read_file(path);
  if (!read || !read.value()) return;
  std::istringstream record(*read.value());
  int pid = 0;
  std::string started, executable;
  record >> pid >> started;
  std::getline(record >> std::ws, executable);
  remove_quietly(path);
  if (pid <= 1 || started.empty()) return;
  platform::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    log::info(kLog, "[desk] 开工前清扫：没有残留的 " + std::string(kAgentName));
    return;
  }
  // Checked after the descriptor was taken: it names the process checked.
  if (start_time_of(pid) != started || executable_of(pid) != executable) {
    log::info(kLog, "[desk] 开工前清扫：记录里的进程 " + std::to_string(pid) + " 已不是我们的采集进程 → 不动它");
    return;
  }
  log::warn(kLog, "[desk] 开工前清扫：清掉上次残留的 " + std::string(kAgentName) + " pid=" + std::to_string(pid) +
                      "（它会跟新会话抢同一个桌面）");
  ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0);
  pollfd entry{pidfd.get(), POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(limits_.stop_grace.count())) <= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    ::poll(&entry, 1, static_cast<int>(limits_.stop_grace.count()));
  }
}

Result<std::filesystem::path> Hosting::start(const HostRequest& request) {
  std::lock_guard starting(start_mutex_);
  return start_locked(request, std::nullopt);
}

Result<std::filesystem::path> Hosting::start_locked(const HostRequest& request, std::optional<Session> carried) {
  if (Status room = check_host_argument("room", request.room); !room) return room.failure();
  if (Status relay = check_host_argument("relay", request.relay); !relay) return relay.failure();
  if (Status ended = stop_session(take_slot(), true); !ended) return ended.failure();
  stop_recorded_agent();
  {
    std::lock_guard lock(note_mutex_);
    display_note_.reset();
  }
  if (request.force) log::warn(kLog, "[desk] 强制接管：not supported on this platform（会话搬到控制台只在 Windows 上有）");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    log::warn(kLog, "[desk] 没有 X11 显示（DISPLAY 未设置），采集进程抓不到画面");
    std::lock_guard lock(note_mutex_);
    display_note_ = "被控端没有可采集的桌面（needs an X11 session）：请在被控端的 X11 图形会话里运行本程序后重试。";
  }

  const auto agent = choose_agent(data_dir_ / "bin");
  if (!agent) return agent.failure();
  const auto desk_dir = data_dir_ / "desk";
  if (const Status made = platform::make_private_dir(desk_dir); !made)
    return Error{"create desk dir failed: " + made.error()};
  const auto marker = desk_dir / marker_name(request.room);
  remove_quietly(marker);

  auto input = ticket_input(request.ticket);
  if (!input) return Error{"拉起采集进程失败：" + input.error() + "（" + agent.value().string() + "）"};
  auto started = platform::OwnedProcess::start(
      {agent.value().string(), desk_host_arguments(request, marker, limits_.agent_secs), input.value().get(), {}});
  input.value().reset();
  if (!started) return Error{"拉起采集进程失败：" + started.error() + "（" + agent.value().string() + "）"};
  std::shared_ptr<platform::OwnedProcess> process = std::move(started).value();
  const auto now = std::chrono::steady_clock::now();
  log::info(kLog, "[desk] 采集进程已启动 pid=" + std::to_string(process->pid()) + " 房间=" + request.room +
                      " 中继=" + request.relay + " 就绪标记=" + marker.string());
  if (const auto when = start_time_of(process->pid()))
    (void)platform::write_file_atomic(desk_dir / kPidFile, std::to_string(process->pid()) + " " + *when + " " +
                                                             executable_of(process->pid()) + "\n");
  Session session{request, marker, agent.value().parent_path() / kAgentLog, process, now, carried ? carried->first_started : now,
                  carried ? carried->restarts + 1 : 0};
  {
    std::lock_guard lock(slot_mutex_);
    slot_ = std::move(session);
  }
  std::lock_guard lock(guardian_mutex_);
  if (!guardian_.joinable() && !guardian_stop_) {
    try {
      guardian_ = std::thread([this] { guardian(); });
      log::info(kLog, "[desk] 房间守护已就位：采集进程若自己退出会自动重拉");
    } catch (const std::system_error& error) {
      log::error(kLog, std::string("[desk] 守护线程起不来（") + error.what() + "）→ 采集进程退出后不会自动重拉");
    }
  }
  return marker;
}

Status Hosting::stop() {
  std::lock_guard starting(start_mutex_);
  return stop_session(take_slot(), true);
}

Status Hosting::stop_as_host_ends() {
  std::lock_guard starting(start_mutex_);
  std::optional<Session> session = take_slot();
  if (session && session->process->signal(SIGHUP)) (void)session->process->wait(limits_.stop_grace);
  return stop_session(std::move(session), true);
}

std::string Hosting::current_room() {
  std::lock_guard lock(slot_mutex_);
  return slot_ ? slot_->request.room : std::string();
}

std::optional<int> Hosting::agent_pid() {
  std::lock_guard lock(slot_mutex_);
  if (!slot_) return std::nullopt;
  return slot_->process->pid();
}

std::string Hosting::explain(std::string_view headline, const std::filesystem::path& agent_log,
                             std::optional<int> exit_code) {
  std::string log;
  if (const auto read = platform::read_file_capped(agent_log, kLogReadLimit)) log = read.value().bytes;
  std::optional<std::string> note;
  {
    std::lock_guard lock(note_mutex_);
    note = std::exchange(display_note_, std::nullopt);
  }
  return explain_agent_exit(headline, note, log, exit_code);
}

Status Hosting::wait_ready(const std::filesystem::path& marker) {
  const auto deadline = std::chrono::steady_clock::now() + limits_.ready_wait;
  if (regular_file(marker)) return {};
  std::string headline;
  std::optional<int> exit_code;
  std::filesystem::path agent_log = data_dir_ / "bin" / kAgentLog;
  for (;;) {
    std::shared_ptr<platform::OwnedProcess> process;
    {
      std::lock_guard lock(slot_mutex_);
      if (slot_) {
        process = slot_->process;
        agent_log = slot_->agent_log;
      }
    }
    if (!process || !process->running()) {
      headline = "采集进程启动后立刻退出了";
      if (process) exit_code = process->wait(std::chrono::milliseconds(0));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      headline = "等了 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.ready_wait).count()) +
                 " 秒也没等到画面开始推送";
      break;
    }
    std::this_thread::sleep_for(limits_.ready_poll);
    if (regular_file(marker)) return {};
  }
  const std::string text = explain(headline, agent_log, exit_code);
  (void)stop();  // a failure to end it is logged; the explanation is the answer
  return Error{text};
}

bool Hosting::guardian_sleep(std::chrono::milliseconds span) {
  std::unique_lock lock(guardian_mutex_);
  return guardian_wake_.wait_for(lock, span, [this] { return guardian_stop_; });
}

void Hosting::guardian() {
  unsigned quick_exits = 0;
  while (!guardian_sleep(limits_.guardian_period)) {
    std::optional<Session> seen;
    {
      std::lock_guard lock(slot_mutex_);
      seen = slot_;
    }
    if (!seen) {
      quick_exits = 0;
      continue;
    }
    const auto same_agent = [&] {
      std::lock_guard lock(slot_mutex_);
      return slot_ && slot_->process == seen->process;
    };
    const auto now = std::chrono::steady_clock::now();
    if (now - seen->first_started > limits_.total_limit) {
      log::error(kLog, "[desk] 房间 " + seen->request.room + " 托管时长已到上限 ⇒ 收摊，不再重拉");
      std::lock_guard starting(start_mutex_);
      if (same_agent()) (void)stop_session(take_slot(), true);
      continue;
    }
    if (seen->process->running()) {
      // Only an agent that outlives the quick-exit span ends a run of quick
      // exits; one seen alive just before it exits quickly does not.
      if (now - seen->started >= limits_.quick_exit) quick_exits = 0;
      continue;
    }
    const auto code = seen->process->wait(std::chrono::milliseconds(0));
    const std::string pid = std::to_string(seen->process->pid());
    if (code == kExitStoppedByUser) {
      std::lock_guard starting(start_mutex_);
      if (same_agent()) {
        std::string log;
        if (const auto read = platform::read_file_capped(seen->agent_log, kLogReadLimit)) log = read.value().bytes;
        if (agent_saw_controller_leave(log))
          log::info(kLog, "[desk] 采集进程 " + pid + " 是控制端断开后退出的（房间 " + seen->request.room +
                              "）⇒ 收摊，不重拉（控制端重连会发起新会话）");
        else
          log::info(kLog, "[desk] 采集进程 " + pid + " 是**被控端点「停止共享」**退出的（房间 " + seen->request.room +
                              "）⇒ 收摊，不重拉");
        (void)stop_session(take_slot(), true);
        quick_exits = 0;
      } else {
        log::info(kLog, "[desk] 房间 " + seen->request.room + " 已有新一轮会话（pid 已变）⇒ 本次停止标记作废，不收摊");
      }
      continue;
    }
    const auto lifetime = now - seen->started;
    log::warn(kLog, "[desk] 采集进程 " + pid + " 已退出（房间 " + seen->request.room + "，存活 " +
                        lifetime_text(lifetime) + "）→ 按原房间原凭据重新拉起");
    if (lifetime < limits_.quick_exit) {
      if (quick_exits < ~0u) ++quick_exits;
      const auto& steps = limits_.backoff;
      const auto pause = steps.empty() ? std::chrono::milliseconds(0) : steps[std::min<std::size_t>(quick_exits, steps.size()) - 1];
      if (quick_exits == 3)
        log::error(kLog, "[desk] 连续 3 次重新拉起都在 5 秒内退出 —— 多半是票据已过期或这台机器的会话此刻抓不到桌面；仍会继续重试（每次间隔放宽到 10 秒），但更可靠的做法是让控制端重新发起一次会话");
      if (guardian_sleep(pause)) return;
    } else {
      quick_exits = 0;
    }
    std::lock_guard starting(start_mutex_);
    if (!same_agent()) continue;
    if (seen->restarts >= limits_.restart_limit) {
      log::error(kLog, "[desk] 房间 " + seen->request.room + " 已重新拉起 " + std::to_string(seen->restarts) +
                           " 次 ⇒ 收摊，请让控制端重新发起一次会话");
      (void)stop_session(take_slot(), true);
      continue;
    }
    const HostRequest& r = seen->request;
    if (r.relay.empty() || r.room.empty() || r.ticket.empty()) {
      log::error(kLog, "[desk] 房间 " + r.room + " 重新拉起失败：desk.start 任务缺少 relay / room / ticket");
      (void)stop_session(take_slot(), false);
      continue;
    }
    if (const auto restarted = start_locked(r, seen))
      log::info(kLog, "[desk] 房间 " + r.room + " 的采集进程已重新拉起");
    else
      log::error(kLog, "[desk] 房间 " + r.room + " 重新拉起失败：" + restarted.error());
  }
}

}  // namespace corvix::desk
