// One push session of the agent: capture of the X11 desktop, the encoder
// pipeline, the stream connection with its sender and the side channels
// (set up as session_setup.h has it), the loop that ties them together with
// its watchdogs, and its end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "push/cursor_push.h"
#include "service/agent_pipe_client.h"
#include "session/display_follow.h"

namespace quenlo::push {

// What the loop itself saw when it ended the session: the viewer silent too
// long, the input channel's connection closed, the starting program gone, the
// X server gone.
enum class SessionEndCause : std::uint8_t { none, controller_gone, input_closed, host_gone, desktop_gone };

// The process-wide flags a session reads and sets.
struct SessionFlags {
  std::atomic<bool>& stopped;          // ends the loop at its next check
  std::atomic<bool>& stopped_by_user;  // set with `stopped` when the viewer is gone
  const std::atomic<bool>& freeze;     // the loop only sleeps while it is set
  service::CaptureCounters& counters;
  std::atomic<SessionEndCause>* end_cause = nullptr;  // set by the loop when it ends the session itself
};

struct SessionHooks {
  // The output to capture (index into the screen's monitors); none: 0.
  std::function<std::uint32_t()> pick_capture_output;
  // The display mode follow with its back-end; none: the mode is left alone.
  session::DisplayFollow* display = nullptr;
  // Whether the last output survey found no output attached (Caps flag).
  std::function<bool()> no_output_attached;
  // Whether the program that started this agent has ended; none: not watched.
  std::function<bool()> host_gone;
};

struct PushSessionArgs {
  std::uint32_t session_id = 0;
  std::chrono::steady_clock::time_point deadline;
  std::optional<std::string> target_text;  // none: the push-target file
  std::optional<std::filesystem::path> ready_file;
  std::filesystem::path target_file;  // read when there is no target text
};

// The target as it may be shown: everything from its second "/" on left out.
std::string shown_target(std::string_view text);

// Runs on the caller's thread until the deadline, a stop, a vanished viewer or
// a lost desktop. May end the process (exit code 1) when the stream stalled and
// the pipeline could not be rebuilt.
void run_push_session(const PushSessionArgs& args, const SessionFlags& flags, const SessionHooks& hooks = {});

}  // namespace quenlo::push
