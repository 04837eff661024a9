// The device agent: the heartbeat loop (automatic registration, heartbeat,
// the unattended check) and the job loop (long poll, desk.start and
// assist.request, results). Each loop has a thread of its own, so its
// requests never hold a thread of the runtime; hosting runs on the blocking
// pool. The timings are the agent's own, so tests run them in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix {
class App;
struct DeviceIdentity;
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

struct JobOutcome {
  bool ok = false;
  std::string code;
  std::string message;
  std::string result;  // compact JSON, or empty
};

// The two loops' state and one step of each; DeviceAgent runs the loops on
// their threads, tests call the steps one at a time.
class AgentLoops {
 public:
  AgentLoops(App& app, AgentTimings timings) : app_(app), timings_(timings) {}

  void heartbeat_loop();
  void job_loop();
  // One heartbeat cycle; the wait before the next.
  std::chrono::milliseconds heartbeat_cycle();
  // One poll and its jobs; the wait before the next, zero when a job was
  // handled and its result posted.
  std::chrono::milliseconds job_pass();
  // Ends both loops after their current step.
  void stop();
  // Cuts both loops' current waits short: the next heartbeat and poll start
  // at once (after a registration).
  void nudge();

 private:
  bool pause(std::chrono::milliseconds length, std::uint64_t& seen);
  bool running();
  void auto_register(const DeviceIdentity& identity);
  bool handle_job(const std::string& credential, const record::Json& job);
  JobOutcome desk_start(const std::string& credential, const std::string& payload);
  JobOutcome assist_request(const std::string& payload);
  bool post_job_result(const std::string& credential, const std::string& job_id, const JobOutcome& outcome);

  App& app_;
  const AgentTimings timings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::uint64_t nudges_ = 0;
  std::string last_session_;  // the session token of the last automatic registration
};

class DeviceAgent {
 public:
  DeviceAgent(App& app, AgentTimings timings = {});
  ~DeviceAgent();
  DeviceAgent(const DeviceAgent&) = delete;
  DeviceAgent& operator=(const DeviceAgent&) = delete;

  // The heartbeat loop, then the job loop.
  void start();
  void stop();
  void nudge() { loops_->nudge(); }

 private:
  struct Ended {
    std::promise<void> heartbeat;
    std::promise<void> jobs;
  };
  std::shared_ptr<AgentLoops> loops_;
  std::shared_ptr<Ended> ended_;
  std::future<void> heartbeat_done_;
  std::future<void> jobs_done_;
  std::thread heartbeat_;
  std::thread jobs_;
};

// Made once per application by the set-up hook; lives until the program ends.
void start_device_agent(App& app);

}  // namespace corvix::devices
