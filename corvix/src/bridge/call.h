// One command call as a host hands it to the dispatcher, and its one answer.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix::bridge {

using Json = record::Json;

// A body of raw bytes (the raw-binary convention) in place of JSON arguments.
struct RawBytes {
  std::string bytes;
};

using Payload = std::variant<Json, RawBytes>;

struct Header {
  std::string name;
  std::string value;
};

enum class Outcome { ok, not_found, bad_arguments, failed };

struct Answer {
  Outcome outcome = Outcome::ok;
  std::string json;  // ok: the result as JSON text; otherwise the message as a JSON string
};

// HTTP status of an answer: 200, 404, 400 or 500.
int http_status(Outcome outcome);

// Carries the answer back to the host; called exactly once, on any thread.
using Reply = std::function<void(Answer)>;

struct Call {
  std::string command;
  Payload payload;
  std::vector<Header> headers;
  Reply reply;
};

// The record engine's nesting allowance, which every command's arguments keep.
inline constexpr std::size_t kMaxArgumentDepth = 127;

// Whether JSON text nests arrays and objects deeper than the allowance: the
// hosts refuse such a body before anything parses or walks it.
bool nests_too_deep(std::string_view json_text);
inline constexpr std::string_view kTooDeep = "the arguments nest deeper than 127 levels";

// What a host hands its calls to: the dispatcher, or a test's stand-in.
using CallHandler = std::function<void(Call)>;

}  // namespace corvix::bridge
