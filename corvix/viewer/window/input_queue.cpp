#include "window/input_queue.h"

namespace corvix::viewer {

bool InputQueue::try_push(const InputCommand& command) {
  std::shared_ptr<const std::function<void()>> tell;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || commands_.size() >= kCapacity) return false;
    if (commands_.empty()) tell = listener_;
    commands_.push_back(command);
  }
  changed_.notify_all();
  if (tell) (*tell)();
  return true;
}

bool InputQueue::push_for(const InputCommand& command, std::chrono::milliseconds limit) {
  std::shared_ptr<const std::function<void()>> tell;
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return closed_ || commands_.size() < kCapacity; }) || closed_)
      return false;
    if (commands_.empty()) tell = listener_;
    commands_.push_back(command);
  }
  changed_.notify_all();
  if (tell) (*tell)();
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
  std::shared_ptr<const std::function<void()>> tell;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tell = listener_;
  }
  changed_.notify_all();
  if (tell) (*tell)();
}

bool InputQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

InputQueue::Taken InputQueue::take_all() {
  Taken taken;
  {
    std::lock_guard lock(mutex_);
    taken.commands.swap(commands_);
    taken.closed = closed_;
  }
  if (!taken.commands.empty()) changed_.notify_all();
  return taken;
}

void InputQueue::set_listener(std::function<void()> listener) {
  auto shared = listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
  std::lock_guard lock(mutex_);
  listener_ = std::move(shared);
}

}  // namespace corvix::viewer
