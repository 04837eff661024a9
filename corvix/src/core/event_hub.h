// Native events to every open view. An event travels as one envelope, the
// JSON text {"event":<name>,"payload":<payload>}; each host forwards envelopes
// to its views (the desktop window through its injected script, the headless
// server through its WebSocket). Terminal output may skip the JSON: a listener
// that takes output chunks gets the terminal id and the text as they are.
// Nothing is queued for a late subscriber.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix::bridge {

// One "terminal:output" event: {tabId: id, data: text}.
struct OutputChunk {
  std::string_view id;
  std::string_view text;  // UTF-8, whole characters
};

class EventHub {
 public:
  using Listener = std::function<void(const std::string& envelope)>;
  using ChunkListener = std::function<void(const OutputChunk& chunk)>;

  // With a chunk listener, terminal output goes there instead of to `listener`.
  std::uint64_t subscribe(Listener listener, ChunkListener chunks = {});
  void unsubscribe(std::uint64_t id);

  // Delivers to every listener on the calling thread; listeners hand the
  // envelope to their own threads.
  void emit(std::string_view event, const record::Json& payload);
  // The same with the payload already written as JSON text (keys in their own order).
  void emit_text(std::string_view event, std::string_view payload);
  // "terminal:output"; its envelope is written only when a listener needs it.
  void emit_output(const OutputChunk& chunk);

  static std::string envelope(std::string_view event, const record::Json& payload);
  static std::string output_envelope(const OutputChunk& chunk);

 private:
  struct Subscriber {
    std::uint64_t id;
    Listener envelopes;
    ChunkListener chunks;
  };
  using Subscribers = std::vector<Subscriber>;
  // The current list, shared with the emits under way.
  std::shared_ptr<const Subscribers> subscribers();

  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // Replaced whole at every change, so that an emit takes it without copying.
  std::shared_ptr<const Subscribers> subscribers_ = std::make_shared<const Subscribers>();
};

}  // namespace corvix::bridge
