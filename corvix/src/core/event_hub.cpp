#include "core/event_hub.h"

#include <vector>

namespace corvix::bridge {

std::uint64_t EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::string EventHub::envelope(std::string_view event, const record::Json& payload) {
  std::string out = "{\"event\":";
  out += record::Json(std::string(event)).dump();
  out += ",\"payload\":";
  out += payload.dump();
  out += '}';
  return out;
}

void EventHub::emit(std::string_view event, const record::Json& payload) { emit_text(event, payload.dump()); }

void EventHub::emit_text(std::string_view event, std::string_view payload) {
  std::string text = "{\"event\":";
  text += record::Json(std::string(event)).dump();
  text += ",\"payload\":";
  text += payload;
  text += '}';
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(text);
}

}  // namespace corvix::bridge
