#include "session/input_batch.h"

#include <algorithm>

namespace corvix::viewer::session {

bool is_droppable(const InputCommand& command) {
  switch (static_cast<InputCommandType>(command.type)) {
    case InputCommandType::mouse_move:
    case InputCommandType::cursor_mode:
    case InputCommandType::keyframe_request:
    case InputCommandType::quality_preset:
    case InputCommandType::display_area:
      return true;
    default:
      return false;
  }
}

KeyAction key_action(const InputCommand& command) {
  switch (static_cast<InputCommandType>(command.type)) {
    case InputCommandType::key: return {true, command.b != 0, {command.type, command.a}};
    case InputCommandType::left_button:
    case InputCommandType::right_button: return {true, command.a != 0, {command.type, 0}};
    default: return {};
  }
}

bool InputBatch::protected_up(const InputCommand& command) const {
  const auto action = key_action(command);
  return action.is_key_or_button && !action.down && held_.count(action.key) > 0;
}

void InputBatch::evict_one() {
  const auto droppable = std::find_if(queue_.begin(), queue_.end(), [](const Waiting& w) { return is_droppable(w.command); });
  if (droppable != queue_.end()) {
    queue_.erase(droppable);
    return;
  }
  const auto other = std::find_if(queue_.begin(), queue_.end(), [&](const Waiting& w) { return !protected_up(w.command); });
  queue_.erase(other != queue_.end() ? other : queue_.begin());
}

void InputBatch::push(const InputCommand& command, Clock::time_point now) {
  queue_.push_back({command, now});
  while (queue_.size() > kInputQueueLimit) evict_one();
}

std::vector<InputCommand> InputBatch::commands() const {
  std::vector<InputCommand> all;
  for (const auto& w : queue_) all.push_back(w.command);
  return all;
}

std::string InputBatch::take_message() {
  std::string message;
  message.reserve(queue_.size() * desk_protocol::kInputCommandSize);
  for (const auto& w : queue_) {
    const auto bytes = desk_protocol::encode_input_command(w.command);
    message.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto action = key_action(w.command);
    if (!action.is_key_or_button) continue;
    if (action.down)
      held_.insert(action.key);
    else
      held_.erase(action.key);
  }
  queue_.clear();
  return message;
}

void InputBatch::reconnected(Clock::time_point now) {
  // Presses that waited out the outage would land long after the user made
  // them: they go, and so do the releases that belong to them.
  std::set<std::pair<std::uint8_t, std::uint16_t>> dropped;
  std::deque<Waiting> kept;
  for (auto& w : queue_) {
    const auto action = key_action(w.command);
    if (action.is_key_or_button && action.down && now - w.since > kStaleKeyDown) {
      dropped.insert(action.key);
      continue;
    }
    if (action.is_key_or_button && !action.down && dropped.erase(action.key) > 0 && !held_.count(action.key)) continue;
    if (action.is_key_or_button && action.down) dropped.erase(action.key);
    kept.push_back(std::move(w));
  }
  // Keys the agent saw go down before the outage are released first (unless
  // a release for them waits already).
  std::deque<Waiting> releases;
  for (const auto& key : held_) {
    const bool queued = std::any_of(kept.begin(), kept.end(), [&](const Waiting& w) {
      const auto action = key_action(w.command);
      return action.is_key_or_button && !action.down && action.key == key;
    });
    if (queued) continue;
    InputCommand up{key.first, key.second, 0, 0};
    if (static_cast<InputCommandType>(key.first) != InputCommandType::key) up = InputCommand{key.first, 0, 0, 0};
    releases.push_back({up, now});
  }
  kept.insert(kept.begin(), releases.begin(), releases.end());
  queue_ = std::move(kept);
  while (queue_.size() > kInputQueueLimit) evict_one();
}

}  // namespace corvix::viewer::session
