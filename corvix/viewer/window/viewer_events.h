// What the viewer session tells the window: notices for the overlay, the
// remote picture's size and the agent's pointer. The queue is unbounded (the
// session never waits on it); the window only polls it, once per tick, after
// the link's wake.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cursor/remote_cursor.h"
#include "window/pump_signal.h"

namespace corvix::viewer {

struct NoticeEvent {
  std::string text;
};

// Sent for every sequence parameter set the session sees.
struct RemoteSizeEvent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The session is over; the window says so and tells its host (a window
// property the main process reads).
struct SessionEndedEvent {
  std::uint32_t reason = 0;
  std::string text;
};

// The picture stands still because its stream stopped, or flows again; the
// window tells its host (a window property).
struct PictureInterruptedEvent {
  bool interrupted = false;
};

using ViewerEvent =
    std::variant<NoticeEvent, RemoteSizeEvent, CursorShape, CursorPosition, SessionEndedEvent, PictureInterruptedEvent>;

class ViewerEventQueue {
 public:
  void push(ViewerEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::optional<ViewerEvent> try_pop() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    ViewerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::deque<ViewerEvent> events_;
};

// The session's end: queues an event and wakes the window for a tick.
struct ViewerEventLink {
  std::shared_ptr<ViewerEventQueue> queue;
  std::shared_ptr<PumpSignal> pump;

  void send(ViewerEvent event) const {
    if (!queue) return;
    queue->push(std::move(event));
    if (pump) pump->post();
  }
};

}  // namespace corvix::viewer
