#include "supervise/session_host.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/piped_child.h"
#include "supervise/session_environ.h"

namespace quenlo::supervise {

namespace {

using zembrik::Error;
using namespace std::chrono_literals;

constexpr int kGroupLimit = 256;

}  // namespace

zembrik::Result<AgentUser> look_up_user(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int failed = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  if (failed != 0 || !found) {
    return Error{"用户 " + std::to_string(uid) + " 查不到" + (failed ? std::string("：") + std::strerror(failed) : ""),
                 zembrik::ErrorKind::not_found};
  }
  AgentUser user{uid, entry.pw_gid, {}, entry.pw_name, entry.pw_dir};
  std::vector<gid_t> groups(kGroupLimit);
  int count = kGroupLimit;
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    return Error{"用户 " + user.name + " 的组超过 " + std::to_string(kGroupLimit) + " 个"};
  }
  groups.resize(static_cast<std::size_t>(count));
  user.groups = std::move(groups);
  return user;
}

std::vector<std::string> agent_arguments(const LaunchRequest& request) {
  std::vector<std::string> arguments{"--agent", std::to_string(request.session)};
  if (request.hang_seconds != 0) arguments.insert(arguments.end(), {"--hang", std::to_string(request.hang_seconds)});
  if (request.freeze_seconds != 0) {
    arguments.insert(arguments.end(), {"--freeze", std::to_string(request.freeze_seconds)});
  }
  if (!request.token.empty()) arguments.insert(arguments.end(), {"--token", "-"});
  return arguments;
}

std::vector<std::string> agent_environment(const AgentUser& user, const SessionDesktop& desktop,
                                           const std::filesystem::path& runtime_dir) {
  std::vector<std::string> environment{
      "HOME=" + user.home.string(),
      "USER=" + user.name,
      "LOGNAME=" + user.name,
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_RUNTIME_DIR=" + runtime_dir.string(),
  };
  if (!desktop.id.empty()) environment.push_back("XDG_SESSION_ID=" + desktop.id);
  if (desktop.type == "wayland") {
    environment.push_back("WAYLAND_DISPLAY=" + (desktop.wayland_display.empty() ? "wayland-0" : desktop.wayland_display));
  } else if (!desktop.display.empty()) {
    environment.push_back("DISPLAY=" + desktop.display);
    const std::filesystem::path cookie =
        desktop.xauthority.empty() ? user.home / ".Xauthority" : std::filesystem::path(desktop.xauthority);
    if (check_xauthority(cookie, user.uid)) environment.push_back("XAUTHORITY=" + cookie.string());
  }
  if (const char* filter = std::getenv("ZEMBRIK_LOG")) environment.push_back(std::string("ZEMBRIK_LOG=") + filter);
  return environment;
}

SessionAgentHost::SessionAgentHost(HostPlaces places, Lookup lookup, Log log)
    : places_(std::move(places)), lookup_(std::move(lookup)), log_(std::move(log)) {}

SessionAgentHost::~SessionAgentHost() {
  for (auto& [pid, child] : children_) {
    child->kill();
    child->wait(5s);
  }
  const std::lock_guard lock(pipe_lock_);
  pipe_.reset();
}

service::ServicePipe& SessionAgentHost::pipe_for(const AgentUser& user) {
  const std::lock_guard lock(pipe_lock_);
  if (!pipe_ || pipe_uid_ != user.uid) {
    pipe_.reset();
    const auto folder = service::pipe_folder(places_.runtime_base / std::to_string(user.uid));
    pipe_ = std::make_unique<service::ServicePipe>(folder, service::ExpectedPeer{user.uid, std::nullopt}, log_);
    pipe_uid_ = user.uid;
    pipe_->start();
  }
  return *pipe_;
}

zembrik::Result<int> SessionAgentHost::launch(const LaunchRequest& request) {
  auto desktop = lookup_(request.session);
  if (!desktop) return desktop.failure();
  if (desktop.value().uid == 0) {
    return Error{"会话 " + std::to_string(request.session) + " 的用户是 root → 不以 root 身份拉起 Agent",
                 zembrik::ErrorKind::refused};
  }
  if (desktop.value().type != "x11" && desktop.value().type != "wayland") {
    return Error{"会话 " + std::to_string(request.session) + " 不是图形会话（" + desktop.value().type + "）"};
  }
  auto user = look_up_user(desktop.value().uid);
  if (!user) return user.failure();
  const auto runtime = places_.runtime_base / std::to_string(user.value().uid);
  service::ServicePipe& pipe = pipe_for(user.value());
  pipe.set_token(token_);
  // Until the new pid is known the user and the fresh token decide; never the previous agent's pid.
  pipe.set_expected_peer({user.value().uid, std::nullopt});

  platform::PipedCommand command;
  command.program = places_.executable.string();
  command.arguments = agent_arguments(request);
  command.environment = agent_environment(user.value(), desktop.value(), runtime);
  command.identity = platform::ChildIdentity{user.value().uid, user.value().gid, user.value().groups};
  std::error_code error;
  command.cwd = std::filesystem::is_directory(user.value().home, error) ? user.value().home.string() : "/";
  command.capture_errors = false;
  auto started = platform::start_piped(command);
  if (!started) {
    if (const auto barrier = platform::first_barrier(places_.executable, *command.identity))
      return Error{"无法以会话用户 " + user.value().name + " 的身份拉起 Agent：" + barrier->string() +
                       " 不让该用户进入或运行 → 把 " + places_.executable.string() + " 放到该用户能进入的文件夹里",
                   zembrik::ErrorKind::refused};
    return started.failure();
  }
  auto& process = started.value();
  if (!request.token.empty()) {
    // Far below a pipe's buffer: the write never waits on the child.
    const std::string line = request.token + "\n";
    if (::write(process.input.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      const std::string reason = std::strerror(errno);
      process.child->kill();
      process.child->wait(5s);
      return Error{"令牌交不到 Agent：" + reason};
    }
  }
  process.input.reset();
  pipe.set_expected_peer({user.value().uid, process.pid});
  children_[process.pid] = process.child;
  return process.pid;
}

std::shared_ptr<platform::PtyChild> SessionAgentHost::child(int pid) {
  const auto found = children_.find(pid);
  return found == children_.end() ? nullptr : found->second;
}

bool SessionAgentHost::running(int pid) {
  const auto agent = child(pid);
  if (!agent) return false;
  if (!agent->wait(0ms)) return true;
  children_.erase(pid);
  return false;
}

bool SessionAgentHost::wait_exit(int pid, std::chrono::milliseconds limit) {
  const auto agent = child(pid);
  if (!agent) return true;
  if (!agent->wait(limit)) return false;
  children_.erase(pid);
  return true;
}

void SessionAgentHost::terminate(int pid) {
  const auto agent = child(pid);
  if (!agent) return;
  agent->kill();
  agent->wait(5s);
  children_.erase(pid);
}

service::HeartbeatView SessionAgentHost::heartbeat() {
  const std::lock_guard lock(pipe_lock_);
  return pipe_ ? pipe_->heartbeat() : service::HeartbeatView{};
}

void SessionAgentHost::reset_heartbeat() {
  const std::lock_guard lock(pipe_lock_);
  if (pipe_) pipe_->reset_heartbeat();
}

void SessionAgentHost::set_token(std::string token) {
  token_ = std::move(token);
  const std::lock_guard lock(pipe_lock_);
  if (pipe_) pipe_->set_token(token_);
}

void SessionAgentHost::send_stop() {
  const std::lock_guard lock(pipe_lock_);
  if (pipe_) {
    pipe_->send_stop();
  } else {
    log_("没有已建立的长连接 → 跳过 STOP 通知");
  }
}

}  // namespace quenlo::supervise
