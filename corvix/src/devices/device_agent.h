// The device agent: the heartbeat loop (automatic registration, heartbeat,
// the unattended check) and the job loop (long poll, desk.start and
// assist.request, results). Each loop has a thread of its own, so its
// requests never hold a thread of the runtime; hosting runs on the blocking
// pool. The timings are the agent's own, so tests run them in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvix {
class App;
}

namespace corvix::devices {

struct AgentTimings {
  using ms = std::chrono::milliseconds;
  ms second{1000};                 // one second of the service's heartbeat interval
  ms no_credential{20000};         // both loops, while no credential is stored
  ms heartbeat_failed{120000};
  ms credential_refused{600000};   // the service no longer accepts the credential
  ms poll_timeout{30000};
  int poll_wait_secs = 10;         // how long the service may hold a poll
  ms empty_poll{1000};             // after a poll that handled no job
  ms poll_failed{30000};
  ms hosting_start_limit{120000};
  ms hosting_ready_limit{60000};
  std::size_t jobs_per_poll = 8;
};

class DeviceAgent {
 public:
  DeviceAgent(App& app, AgentTimings timings = {});
  ~DeviceAgent();
  DeviceAgent(const DeviceAgent&) = delete;
  DeviceAgent& operator=(const DeviceAgent&) = delete;

  // The heartbeat loop, then the job loop.
  void start();
  // Ends both loops after their current request.
  void stop();

  struct Loops;

 private:
  std::shared_ptr<Loops> loops_;
  std::thread heartbeat_;
  std::thread jobs_;
};

// Made once per application by the set-up hook; lives until the program ends.
void start_device_agent(App& app);

}  // namespace corvix::devices
