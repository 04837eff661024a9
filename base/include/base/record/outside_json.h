// JSON text that comes from outside the process (a peer, a service, a file
// someone handed us) is parsed here, with its nesting bounded: nothing deeper
// than the allowance ever reaches a recursive walk such as the writer.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/record/codec.h"
#include "base/result.h"

namespace zembrik::record {

// The record engine's own allowance, kept by every outside read.
inline constexpr std::size_t kMaxJsonDepth = 127;
inline constexpr std::string_view kJsonTooDeep = "JSON nests deeper than 127 levels";

// The deepest nesting of arrays and objects in JSON text, strings skipped;
// stops counting once past `limit`.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// The value, or an invalid_data error: kJsonTooDeep when the text nests too
// deep (checked before anything is parsed), else the parser's message.
Result<Json> parse_outside_json(std::string_view text);

// Whether a failure of parse_outside_json was the nesting bound.
inline bool too_deep(const Error& error) { return error.message == kJsonTooDeep; }

}  // namespace zembrik::record
