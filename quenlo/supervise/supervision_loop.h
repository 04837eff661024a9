// The service's supervision loop: keeps one DeskAgent running in the console
// session while a user is there, judged by its exit, its heartbeat and its
// capture progress, restarted with back-off.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "service/service_pipe.h"
#include "supervise/session_events.h"

namespace quenlo::supervise {

// The loop's time: a monotonic clock in milliseconds (the one the heartbeat
// stamps its lines with) and the stop request.
class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  virtual std::uint64_t now_ms() = 0;
  // Waits up to `limit` for the stop request; true once it is made.
  virtual bool wait_for_stop(std::chrono::milliseconds limit) = 0;
  virtual bool stop_requested() = 0;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The active graphical session of the console seat; none when there is none.
  virtual std::optional<std::uint32_t> console_session() = 0;
  virtual std::vector<SessionEvent> take_events() = 0;
};

struct LaunchRequest {
  std::uint32_t session = 0;
  std::uint64_t hang_seconds = 0;
  std::uint64_t freeze_seconds = 0;
  std::string token;
};

// Starts DeskAgents and owns them until they are reaped.
class AgentLauncher {
 public:
  virtual ~AgentLauncher() = default;
  // The new agent's process id.
  virtual zembrik::Result<int> launch(const LaunchRequest& request) = 0;
  // False once the agent has ended (or its state cannot be read).
  virtual bool running(int pid) = 0;
  // Waits up to `limit` for the agent to end; true when it ended.
  virtual bool wait_exit(int pid, std::chrono::milliseconds limit) = 0;
  // Kills the agent and reaps it.
  virtual void terminate(int pid) = 0;
};

// The service pipe as the loop sees it.
class AgentLink {
 public:
  virtual ~AgentLink() = default;
  virtual service::HeartbeatView heartbeat() = 0;
  virtual void reset_heartbeat() = 0;
  virtual void set_token(std::string token) = 0;
  virtual void send_stop() = 0;
};

struct LoopParts {
  LoopTimer& timer;
  SessionSource& sessions;
  AgentLauncher& launcher;
  AgentLink& link;
  std::function<void(std::string_view)> log;
  // Seconds for a key of the fault file; 0 when off.
  std::function<std::uint64_t(std::string_view key)> fault_value;
  // 32 lower-case hexadecimal digits, or an error when no random bytes came.
  std::function<zembrik::Result<std::string>()> new_token;
  // The one-time environment trial; it gives up as soon as `stop_requested` says so.
  std::function<void(std::uint32_t session, const std::function<bool()>& stop_requested)> environment_trial;
};

inline constexpr std::chrono::milliseconds kTick{1000};
inline constexpr std::uint32_t kHeartbeatReportEvery = 15;
inline constexpr std::uint64_t kSilenceLimitMs = 6000;
inline constexpr std::uint64_t kStallSeconds = 8;
inline constexpr std::uint64_t kStableSeconds = 30;
inline constexpr std::uint32_t kBackoffCapSeconds = 30;
inline constexpr std::chrono::milliseconds kPoliteStopWait{3000};

class SupervisionLoop {
 public:
  explicit SupervisionLoop(LoopParts parts);

  // Ticks until the stop request, then stops the agent politely.
  void run();
  // One tick; false once the stop request was seen (the agent is stopped then).
  bool tick();

  // Whether an agent is in the slot, and its process id.
  std::optional<int> agent_pid() const;

 private:
  struct Slot {
    int pid;
    std::uint32_t session;
  };
  enum class Verdict { alive, restart_polite, restart_hard };

  void take_events(std::uint64_t now);
  Verdict judge(std::uint64_t now, std::uint32_t console, std::string& reason);
  void judge_failure(std::uint64_t now);
  void stop_agent(bool polite);
  void forget_agent(std::uint64_t now);
  void inject(std::uint64_t now, std::uint32_t console);
  void log(std::string_view text) const { parts_.log(text); }
  std::uint64_t life_seconds(std::uint64_t now) const;

  LoopParts parts_;
  std::optional<Slot> slot_;
  std::uint32_t generation_ = 0;

  std::uint64_t backoff_until_;
  std::uint64_t launch_time_;
  std::uint64_t progress_time_;
  std::optional<std::uint32_t> last_progress_;
  std::optional<std::uint32_t> agent_session_;
  std::uint32_t fail_count_ = 0;
  std::uint32_t launch_backoff_ = 1;
  bool trial_done_ = false;
  bool backoff_logged_ = false;
  std::uint32_t ticks_ = 0;
  bool suspended_ = false;
  std::optional<std::uint32_t> backoff_set_;  // the back-off of the last failure judgement
};

// min(2^(n-1), 30) seconds for the n-th consecutive failure, n >= 2.
std::uint32_t failure_backoff_seconds(std::uint32_t fail_count);

}  // namespace quenlo::supervise
