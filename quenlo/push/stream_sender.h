// The stream sender: the one thread that writes the session's access units
// to the stream connection, drops what a newer keyframe made useless,
// reconnects after a failed write and writes the ready marker once the
// first picture went out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "session/idr_requests.h"
#include "session/sender_queue.h"
#include "vorlink/stream_conn.h"

namespace quenlo::push {

struct SenderStats {
  std::atomic<std::uint64_t> bytes_written{0};
  std::atomic<std::uint64_t> frames_dropped{0};
  std::atomic<std::uint64_t> write_failures{0};
  std::atomic<std::uint64_t> reconnects{0};
  // Set by a reconnect; the session loop takes it and asks for a keyframe.
  std::atomic<bool> reconnected{false};
  // While the sender waits for a new connection.
  std::atomic<bool> reconnecting{false};
};

inline constexpr std::chrono::milliseconds kStreamWriteTimeout{10'000};
inline constexpr std::uint64_t kUnitsConfirmingReconnect = 5;

// A new connection for a sender whose write failed, given the count of
// reconnections that did not hold; `trying` runs once, right before the first
// attempt. None once the session is ending.
using Reconnect = std::function<std::unique_ptr<vorlink::StreamConn>(
    SenderStats&, std::uint64_t false_reconnects, const std::function<void()>& trying)>;

struct SenderSetup {
  std::unique_ptr<vorlink::StreamConn> connection;
  Reconnect reconnect;  // empty: a plain push, which ends after a failed write
  std::optional<std::filesystem::path> ready_file;
  session::LogSink log;
};

// Drops every unit before the batch's last keyframe when that keyframe is not
// the first unit; how many were dropped.
std::size_t drop_before_last_keyframe(std::vector<session::QueuedAccessUnit>& batch);

class PushSender {
 public:
  // Switches Nagle off and sets the write time-out, then starts the thread.
  static std::unique_ptr<PushSender> start(SenderSetup setup);
  // Finishes with a limit of a few seconds when not finished before.
  ~PushSender();
  PushSender(const PushSender&) = delete;
  PushSender& operator=(const PushSender&) = delete;

  session::SenderQueue& queue();
  SenderStats& stats();
  // The thread has returned (queue closed and written, or a plain push's failed write).
  bool ended() const;
  // Closes the queue and waits up to `limit` for the thread to write what is
  // queued and end; true when it did. A thread still blocked after that is
  // left to end on its own (its write time-out bounds it).
  bool finish(std::chrono::milliseconds limit);

  struct State;

 private:
  explicit PushSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quenlo::push
