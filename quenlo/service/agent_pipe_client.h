// The DeskAgent's end of the service pipe: probes both variants, keeps the
// first it can write to, reports a heartbeat with the capture progress, and
// answers the service's KEYFRAME and STOP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quenlo::service {

struct CaptureCounters {
  std::atomic<std::uint32_t> frames{0};
  std::atomic<std::uint32_t> empty{0};
  std::atomic<std::uint32_t> timeouts{0};
  std::atomic<std::uint32_t> lost{0};
};

// What the client shares with the rest of the agent process.
struct AgentSignals {
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> fault_hang{false};
  std::atomic<bool> fault_freeze{false};
  CaptureCounters counters;
};

struct AgentPipeClientConfig {
  std::filesystem::path folder;  // where the service's sockets are
  std::uint32_t session = 0;
  std::uint32_t pid = 0;
  std::string token;
  std::chrono::milliseconds interval{1000};  // between heartbeats
};

// The client thread's body. Returns when no variant works, the channel broke
// or STOP was answered; once fault_hang is set it neither writes nor reads
// and never returns.
void run_agent_pipe_client(const AgentPipeClientConfig& config, AgentSignals& signals,
                           const std::function<void(std::string_view)>& log);

}  // namespace quenlo::service
