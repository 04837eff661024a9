// Calls that wait on a peer (a server, a service), kept apart from the
// program's quick commands and from other tabs: each tab has a room of its own
// that runs at most `running` of its calls at once, each on a thread of the
// room, and holds at most `waiting` more; a call past that is answered busy at
// once. Ending a tab answers its calls as aborted and cancels the running ones
// (CallCancel), so that their waits end and what they hold is released.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/call.h"

namespace corvix::bridge {

inline constexpr std::string_view kBusyPrefix = "busy: ";
inline constexpr std::string_view kAborted = "aborted: the tab was closed";

class PeerRooms {
 public:
  struct Limits {
    std::size_t running = 4;
    std::size_t waiting = 28;
  };
  using Body = std::function<void(const Call&)>;

  PeerRooms();
  explicit PeerRooms(Limits limits);
  // Ends every room's calls and waits for their threads, at most `kStopLimit`.
  ~PeerRooms();
  PeerRooms(const PeerRooms&) = delete;
  PeerRooms& operator=(const PeerRooms&) = delete;

  static constexpr std::chrono::seconds kStopLimit{10};

  // Runs `body` with the call in the room of `key` (a tab id; the empty key
  // is the room of calls that belong to no tab). Answers busy at once when the
  // room is full.
  void run(const std::string& key, Call call, Body body);
  // Answers every call of the room as aborted and cancels the running ones.
  void end(const std::string& key);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvix::bridge
