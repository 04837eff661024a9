// Hosting this machine: the one `quenlo desk-host` agent of the process, its
// readiness, the explanation of a failed start, and the guardian that
// restarts it. The device agent's "desk.start" job calls start() and then
// wait_ready(); devices_desk_stop and devices_desk_current call stop() and
// current_room().
//
// Locks: start_mutex_ is held for a whole start (stopping the old agent
// included), so a request and a guardian restart never overlap. slot_mutex_
// guards slot_ and is held only to read or swap it; an agent is stopped with
// no lock of ours held but start_mutex_. guardian_mutex_ guards the
// guardian's stop flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "devices/hosting_port.h"
#include "platform/owned_process.h"

namespace corvix::desk {

// What the device agent's job asks to host; the ticket is kept in memory only
// and handed to the agent on its standard input.
using HostRequest = devices::DeskHostRequest;

struct HostingLimits {
  std::chrono::milliseconds ready_wait{25'000};
  std::chrono::milliseconds ready_poll{400};
  std::chrono::milliseconds stop_grace{3'000};
  std::chrono::milliseconds guardian_period{1'000};
  std::chrono::milliseconds quick_exit{5'000};
  // Sleeps after the 1st, 2nd, 3rd and every later quick exit in a row.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(2), std::chrono::seconds(5),
                                                 std::chrono::seconds(10), std::chrono::seconds(60)};
  std::chrono::seconds agent_secs{3600};   // the agent's own limit per start
  std::chrono::seconds total_limit{8 * 3600};  // one request is hosted at most this long, restarts included
  unsigned restart_limit = 30;             // restarts of one request
};

// The agent's command line after the program path; the ticket is read from
// standard input ("--token -").
std::vector<std::string> desk_host_arguments(const HostRequest& request, const std::filesystem::path& marker,
                                             std::chrono::seconds secs);

class Hosting : public devices::DeskHostingPort {
 public:
  // `data_dir`: where "bin" and "desk" lie.
  Hosting(std::filesystem::path data_dir, HostingLimits limits = {});
  ~Hosting() override;  // ends the guardian and the agent
  // The process's one hosting, made at first use; it is also the app's
  // DeskHostingPort.
  static Hosting& of(App& app);

  // Starts the agent for the request (ending the one before); the path of the
  // readiness marker it will write.
  Result<std::filesystem::path> start(const HostRequest& request);
  // Until the marker appears; on failure the explained reason, and hosting is stopped.
  Status wait_ready(const std::filesystem::path& marker);
  // Ends the agent; an error when it did not end within the grace.
  Status stop();
  // The hosting program is ending: SIGHUP first, on which the agent tells its
  // viewer that its host closed, then stop()'s signals for one that stays.
  Status stop_as_host_ends();
  std::string current_room();
  Result<std::filesystem::path> start_desk_host(const HostRequest& request) override { return start(request); }
  Status wait_agent_ready(const std::filesystem::path& ready_file) override { return wait_ready(ready_file); }
  std::string current_hosted_room() override { return current_room(); }
  Status stop_hosted_session() override { return stop(); }

  // The agent's pid, when one runs (for tests and logs).
  std::optional<int> agent_pid();

 private:
  struct Session {
    HostRequest request;
    std::filesystem::path marker;
    std::filesystem::path agent_log;  // the agent writes it beside its program
    std::shared_ptr<platform::OwnedProcess> process;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point first_started;  // of the request, across restarts
    unsigned restarts = 0;
  };
  Result<std::filesystem::path> start_locked(const HostRequest& request, std::optional<Session> carried);
  Status stop_session(std::optional<Session> session, bool log_it);
  std::optional<Session> take_slot();
  void stop_recorded_agent();
  void guardian();
  bool guardian_sleep(std::chrono::milliseconds span);
  std::string explain(std::string_view headline, const std::filesystem::path& agent_log, std::optional<int> exit_code);

  const std::filesystem::path data_dir_;
  const HostingLimits limits_;
  std::mutex start_mutex_;
  std::mutex slot_mutex_;
  std::optional<Session> slot_;
  std::mutex note_mutex_;
  std::optional<std::string> display_note_;
  std::mutex guardian_mutex_;
  std::condition_variable guardian_wake_;
  bool guardian_stop_ = false;
  std::thread guardian_;
};

}  // namespace corvix::desk
