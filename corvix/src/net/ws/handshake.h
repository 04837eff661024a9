// The HTTP/1.1 upgrade of a WebSocket client (RFC 6455 section 4): the request
// text, the key and its accept value, and the reading of the answer's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base.h"
#include "net/header_field.h"
#include "net/ws/base_url.h"

namespace corvix::ws {

using net::HeaderList;

// An answer's head (status line and headers, up to and including the empty
// line) may hold at most this many bytes.
inline constexpr std::size_t kResponseHeadLimit = 16384;
// A refused upgrade's body is read up to its Content-Length when that is at most this.
inline constexpr std::size_t kErrorBodyLimit = 16384;

// 16 fresh random bytes in standard base64 with padding (24 characters).
std::string ws_generate_key();

// Base64 of the SHA-1 of the key followed by the protocol's GUID (28 characters).
std::string ws_accept_key(std::string_view key);

// The value of the first header line whose name equals `name` ignoring ASCII
// case, without surrounding blanks; none when no line has that name.
std::optional<std::string> ws_header_value(std::string_view head, std::string_view name);

// The upgrade request: the target is the base path followed by `path`; the
// caller's headers follow the client's own in the caller's order, those with
// an empty value left out. The caller has checked them (check_header_fields).
std::string ws_upgrade_request(const BaseUrl& base, std::string_view path, const HeaderList& headers,
                               std::string_view key);

// Where the head ends (just past CR LF CR LF) in `bytes`, searching from
// `from` (already searched bytes need not be searched again); none when not yet.
std::optional<std::size_t> ws_head_end(std::string_view bytes, std::size_t from = 0);

// The second blank-separated word of the first line as a decimal 16-bit
// number (one leading "+" allowed); 0 when there is none.
std::uint16_t ws_response_status(std::string_view head);

// A refused upgrade: its status, and the length of its body when the head
// announces one of 1 to kErrorBodyLimit bytes (0 otherwise).
struct UpgradeRefused {
  std::uint16_t status;
  std::uint64_t body_length;
};
// The verdict on an answer's head to the request sent with `key`: accepted
// (monostate), refused, or an accept value that does not match the key.
using UpgradeVerdict = std::variant<std::monostate, UpgradeRefused, Error>;
UpgradeVerdict ws_check_upgrade_head(std::string_view head, std::string_view key);

// A decimal number with one optional leading "+"; none for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace corvix::ws
