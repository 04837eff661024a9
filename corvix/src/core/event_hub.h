// Native events to every open view. An event travels as one envelope, the
// JSON text {"event":<name>,"payload":<payload>}; each host forwards envelopes
// to its views (the desktop window through its injected script, the headless
// server through its WebSocket). Nothing is queued for a late subscriber.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix::bridge {

class EventHub {
 public:
  using Listener = std::function<void(const std::string& envelope)>;

  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

  // Delivers to every listener on the calling thread; listeners hand the
  // envelope to their own threads.
  void emit(std::string_view event, const record::Json& payload);
  // The same with the payload already written as JSON text (keys in their own order).
  void emit_text(std::string_view event, std::string_view payload);

  static std::string envelope(std::string_view event, const record::Json& payload);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace corvix::bridge
