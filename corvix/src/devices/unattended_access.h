// Unattended access of this machine: the check that each heartbeat runs, the
// enable run it starts, the remote bootstrap and the Remote Desktop repair
// after a failed dial. One Remote Desktop script runs at a time, and at most
// one enable run is in flight: the heartbeat check starts none while one runs
// and a bootstrap waits for the running one's outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "core/base.h"
#include "system/records.h"

namespace corvix {
class App;
}

namespace corvix::devices {

// The parts of the platform the runs use; tests replace them.
struct RemoteDesktopPort {
  std::function<bool()> elevated;
  std::function<Result<RemoteAccessResult>()> enable;
  std::function<Result<RemoteAccessResult>()> repair;
  std::function<bool(std::uint16_t)> listening;  // something accepts on 127.0.0.1:port
  std::function<std::uint64_t()> now_ms;
  std::chrono::milliseconds probe_pause{400};

  static RemoteDesktopPort platform();
};

class UnattendedAccess {
 public:
  // The application's one instance, made at first use with the platform's port.
  static UnattendedAccess& of(App& app);
  explicit UnattendedAccess(RemoteDesktopPort port) : port_(std::move(port)) {}

  // Starts the enable run on the blocking pool when the process is elevated,
  // access is on, not done, the retry time has come and no run is in flight.
  // Returns at once; true when it started one.
  bool maybe_start(App& app);
  // The enable step with its outcome recorded; joins a run in flight. The
  // log text, or the error.
  Result<std::string> enable(App& app, std::chrono::milliseconds limit = std::chrono::seconds(90));
  // The owner's request from another machine: refused while access is off.
  Result<std::string> bootstrap(App& app, std::chrono::milliseconds limit = std::chrono::seconds(90));
  // After a failed dial to `port`: repairs Remote Desktop when it is the
  // standard port, access is on, the process elevated and nothing listens.
  // Blocks; the repair's log text, or why not.
  Result<std::string> rdp_auto_reenable(std::uint16_t port);

  bool in_flight() const;

 private:
  std::shared_future<Result<std::string>> start_run(App& app);
  Result<std::string> run_enable();

  RemoteDesktopPort port_;
  mutable std::mutex mutex_;
  std::shared_future<Result<std::string>> running_;
  std::mutex script_mutex_;  // one Remote Desktop script at a time
};

}  // namespace corvix::devices
