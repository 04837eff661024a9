// The Linux side of the supervision loop: starts each DeskAgent in the
// console session as that session's user (never root), with that session's
// display and descriptors 0-2 only, the launch token on its standard input;
// and keeps the service pipe in that user's runtime folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "supervise/supervision_loop.h"

namespace quenlo::supervise {

// What the host needs to know of a session.
struct SessionDesktop {
  uid_t uid = 0;
  std::string type;     // "x11" or "wayland"
  std::string display;  // the X display of an x11 session
  std::string id;       // logind's session id, "" when unknown
  std::string xauthority;       // the session's own X authority, checked; "" for ~/.Xauthority
  std::string wayland_display;  // the Wayland socket's name, "" for wayland-0
};

struct AgentUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name;
  std::filesystem::path home;
};

zembrik::Result<AgentUser> look_up_user(uid_t uid);

// The agent's argument vector: the token is read from standard input ("-").
std::vector<std::string> agent_arguments(const LaunchRequest& request);
// The agent's whole environment: its user, runtime folder, session id and
// display with its X authority (the session's own, else ~/.Xauthority when
// that passes the same checks).
std::vector<std::string> agent_environment(const AgentUser& user, const SessionDesktop& desktop,
                                           const std::filesystem::path& runtime_dir);

struct HostPlaces {
  std::filesystem::path executable;
  std::filesystem::path runtime_base = "/run/user";  // plus the uid: the user's runtime folder
};

class SessionAgentHost : public AgentLauncher, public AgentLink {
 public:
  using Lookup = std::function<zembrik::Result<SessionDesktop>(std::uint32_t session)>;
  using Log = std::function<void(std::string_view)>;
  SessionAgentHost(HostPlaces places, Lookup lookup, Log log);
  ~SessionAgentHost() override;

  zembrik::Result<int> launch(const LaunchRequest& request) override;
  bool running(int pid) override;
  bool wait_exit(int pid, std::chrono::milliseconds limit) override;
  void terminate(int pid) override;

  service::HeartbeatView heartbeat() override;
  void reset_heartbeat() override;
  void set_token(std::string token) override;
  void send_stop() override;

 private:
  service::ServicePipe& pipe_for(const AgentUser& user);
  std::shared_ptr<platform::PtyChild> child(int pid);

  HostPlaces places_;
  Lookup lookup_;
  Log log_;
  std::string token_;
  std::mutex pipe_lock_;  // the pipe is swapped on the loop's thread, read by a STOP sender
  std::unique_ptr<service::ServicePipe> pipe_;
  uid_t pipe_uid_ = 0;
  std::map<int, std::shared_ptr<platform::PtyChild>> children_;
};

}  // namespace quenlo::supervise
