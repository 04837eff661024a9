// A bounded queue between threads with a sending and a receiving end. The
// queue closes for the receiver when the last sender is gone, and for the
// senders when the receiver is gone; nobody waits on a closed queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvix::viewer {

template <class T>
class QueueSender;
template <class T>
class QueueReceiver;

namespace detail {

template <class T>
struct QueueState {
  explicit QueueState(std::size_t limit) : capacity(limit) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver = true;
};

}  // namespace detail

// What a non-waiting send reports.
enum class TrySend { sent, full, closed };

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  QueueSender(const QueueSender& other) : state_(other.state_) { attach(); }
  QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~QueueSender() { detach(); }

  // Waits while the queue is full; false (the item dropped) once the
  // receiver is gone.
  bool send(T item) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->receiver || state_->items.size() < state_->capacity; });
    if (!state_->receiver) return false;
    state_->items.push_back(std::move(item));
    state_->changed.notify_all();
    return true;
  }

  TrySend try_send(T item) {
    if (!state_) return TrySend::closed;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return TrySend::closed;
    if (state_->items.size() >= state_->capacity) return TrySend::full;
    state_->items.push_back(std::move(item));
    state_->changed.notify_all();
    return TrySend::sent;
  }

  // Items waiting now, for diagnostics and tests.
  std::size_t waiting() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_bounded_queue(std::size_t capacity);
  explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->changed.notify_all();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~QueueReceiver() { close(); }

  // Waits for the next item; none once the queue is empty and every sender
  // is gone.
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    return take(lock);
  }

  // The same, waiting at most `limit`.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> limit) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return !state_->items.empty() || state_->senders == 0; });
    return take(lock);
  }

  // The next item if one is waiting.
  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Whether every sender is gone (items may still wait).
  bool disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0;
  }

  // Drops the waiting items and turns every sender away from now on.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      dropped.swap(state_->items);
      state_->changed.notify_all();
    }
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_bounded_queue(std::size_t capacity);
  explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> item(std::in_place, std::move(state_->items.front()));
    state_->items.pop_front();
    state_->changed.notify_all();
    return item;
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity);
  return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace corvix::viewer
