// Everything one input connection's executor works with. The process's
// context is shared by every connection; tests build their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "capture/output_mapping.h"
#include "input/input_liveness.h"
#include "input/input_sink.h"
#include "input/system_actions.h"
#include "input/viewer_requests.h"

namespace quenlo::input {

// State that outlives connections: the counters, the last mapped move and
// the unknown-type log's memory.
struct InjectionState {
  std::mutex last_move_lock;
  std::optional<cap::MappedPoint> last_move_target;
  std::atomic<std::uint64_t> mapping_check_count{0};
  std::atomic<std::uint64_t> mapped_move_count{0};
  std::mutex unknown_lock;
  std::optional<std::uint8_t> unknown_type;
  std::chrono::steady_clock::time_point unknown_logged_at;
  std::once_flag banner;
};

// An explicit resolution request's answer: the message, accepted or not.
struct ResolutionAnswer {
  bool accepted = false;
  std::string message;
};

struct InputContext {
  InputSink* sink = nullptr;  // none: pointer and keyboard commands fail
  ViewerRequests* requests = nullptr;
  InputLiveness* liveness = nullptr;
  InjectionState* state = nullptr;
  std::function<std::optional<cap::MappedPoint>(std::uint16_t, std::uint16_t)> map_point;
  std::function<ResolutionAnswer(std::uint16_t, std::uint16_t)> apply_resolution;
  // Starts a program with an argument vector, not waiting for it; the error's text.
  std::function<zembrik::Status(const std::vector<std::string>&)> start_program;
  SystemActionPrograms programs;
  std::function<void(std::string_view)> log;
  // The waits of the read-back checks; tests may shorten them.
  std::function<void(std::chrono::milliseconds)> pause;
};

// The process's context over `sink`: the installed output mapping, the
// process-wide requests, liveness and state, the agent's log.
InputContext process_input_context(InputSink* sink);

// Installs the session's answer to explicit resolution requests; until then
// they are refused.
void install_resolution_handler(std::function<ResolutionAnswer(std::uint16_t, std::uint16_t)> handler);

}  // namespace quenlo::input
