#include "window/input_queue.h"

namespace corvix::viewer {

bool InputQueue::try_push(const InputCommand& command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || commands_.size() >= kCapacity) return false;
    commands_.push_back(command);
  }
  changed_.notify_all();
  return true;
}

bool InputQueue::push_for(const InputCommand& command, std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return closed_ || commands_.size() < kCapacity; }) || closed_)
      return false;
    commands_.push_back(command);
  }
  changed_.notify_all();
  return true;
}

std::optional<InputCommand> InputQueue::pop_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return closed_ || !commands_.empty(); }) || commands_.empty())
    return std::nullopt;
  const InputCommand command = commands_.front();
  commands_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return command;
}

void InputQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool InputQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace corvix::viewer
