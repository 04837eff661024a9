// The input channel's queue of commands waiting to be sent, and what it
// remembers of the keys it sent. At most 64 wait: on overflow the oldest
// droppable command (mouse moves and the session's own requests) goes first,
// then the oldest other one, but never the key-up of a key whose key-down
// went out. After an outage, key-downs that waited longer than a second are
// dropped with their key-ups, and every key or button still held on the
// agent's side gets its key-up before anything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk_protocol/input_command.h"

namespace corvix::viewer::session {

inline constexpr std::size_t kInputQueueLimit = 64;
inline constexpr std::chrono::seconds kStaleKeyDown{1};

using desk_protocol::InputCommand;
using desk_protocol::InputCommandType;

// Mouse moves, cursor mode, keyframe requests, quality presets and display
// areas may wait up to 8 ms and are dropped first.
bool is_droppable(const InputCommand& command);

using desk_protocol::input_command;

class InputBatch {
 public:
  using Clock = std::chrono::steady_clock;

  void push(const InputCommand& command, Clock::time_point now);
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  std::vector<InputCommand> commands() const;

  // Every waiting command, 8 bytes each in queue order, as one message; the
  // queue is empty afterwards and the keys it pressed count as held.
  std::string take_message();
  // A new connection after a lost one: stale key-downs go, held keys get
  // their key-ups first.
  void reconnected(Clock::time_point now);

 private:
  using Key = std::pair<std::uint8_t, std::uint16_t>;  // type, key code (0 for buttons)
  struct Waiting {
    InputCommand command;
    Clock::time_point since;
  };
  bool protected_up(const InputCommand& command) const;
  void evict_one();

  std::deque<Waiting> queue_;
  std::set<Key> held_;  // key-downs sent without their key-ups yet
};

// Whether a command presses or releases a key or a mouse button, and which.
struct KeyAction {
  bool is_key_or_button = false;
  bool down = false;
  std::pair<std::uint8_t, std::uint16_t> key{};
};
KeyAction key_action(const InputCommand& command);

}  // namespace corvix::viewer::session
