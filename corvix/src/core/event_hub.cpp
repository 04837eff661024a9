#include "core/event_hub.h"

#include <optional>
#include <vector>

#include "base/record/text_writer.h"
#include "core/event_names.h"

namespace corvix::bridge {

namespace {

// A text that is not UTF-8 (a server's file name in another encoding) goes
// out with U+FFFD in its place instead of failing whatever emitted it.
std::string dumped(const record::Json& value) { return value.dump(-1, ' ', false, record::Json::error_handler_t::replace); }

std::string envelope_of(std::string_view event, std::string_view payload) {
  std::string text = "{\"event\":";
  text += dumped(record::Json(std::string(event)));
  text += ",\"payload\":";
  text += payload;
  text += '}';
  return text;
}

std::string output_payload(const OutputChunk& chunk) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("tabId");
  w.string(chunk.id);
  w.key("data");
  w.string(chunk.text);
  w.end_object();
  return w.take();
}

}  // namespace

std::uint64_t EventHub::subscribe(Listener listener, ChunkListener chunks) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  auto changed = std::make_shared<Subscribers>(*subscribers_);
  changed->push_back({id, std::move(listener), std::move(chunks)});
  subscribers_ = std::move(changed);
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto changed = std::make_shared<Subscribers>(*subscribers_);
  std::erase_if(*changed, [id](const Subscriber& subscriber) { return subscriber.id == id; });
  subscribers_ = std::move(changed);
}

std::shared_ptr<const EventHub::Subscribers> EventHub::subscribers() {
  std::lock_guard lock(mutex_);
  return subscribers_;
}

std::string EventHub::envelope(std::string_view event, const record::Json& payload) {
  return envelope_of(event, dumped(payload));
}

std::string EventHub::output_envelope(const OutputChunk& chunk) {
  return envelope_of(events::kTerminalOutput, output_payload(chunk));
}

void EventHub::emit(std::string_view event, const record::Json& payload) { emit_text(event, dumped(payload)); }

void EventHub::emit_text(std::string_view event, std::string_view payload) {
  const std::string text = envelope_of(event, payload);
  const auto listening = subscribers();
  for (const auto& subscriber : *listening) subscriber.envelopes(text);
}

void EventHub::emit_output(const OutputChunk& chunk) {
  std::optional<std::string> text;
  const auto listening = subscribers();
  for (const auto& subscriber : *listening) {
    if (subscriber.chunks) {
      subscriber.chunks(chunk);
      continue;
    }
    if (!text) text = output_envelope(chunk);
    subscriber.envelopes(*text);
  }
}

}  // namespace corvix::bridge
