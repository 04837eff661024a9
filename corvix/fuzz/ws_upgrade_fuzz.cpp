// Fuzzes the reading of the answer to a WebSocket upgrade request: the search
// for the end of its head as the bytes arrive in pieces, the status, header
// values and the verdict on the head. Whatever the bytes, the end found piece
// by piece is the first CR LF CR LF; a header value is a trimmed piece of one
// line; a refusal never announces a body over its limit; only the key's own
// accept value is accepted.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/unicode_text.h"
#include "net/ws/handshake.h"

namespace {

namespace ws = corvix::ws;

// The key of the seeds, and its accept value.
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// As the connection reads: pieces of `step` bytes, each search going on from
// where the one before stopped.
std::optional<std::size_t> head_end_in_pieces(std::string_view bytes, std::size_t step) {
  std::size_t searched = 0;
  for (std::size_t have = std::min(step, bytes.size());; have = std::min(have + step, bytes.size())) {
    if (const auto end = ws::ws_head_end(bytes.substr(0, have), searched)) return end;
    if (have == bytes.size()) return std::nullopt;
    searched = have;
  }
}

void check_value(std::string_view head, std::string_view name) {
  const auto value = ws::ws_header_value(head, name);
  if (!value) return;
  check(value->find('\n') == std::string::npos && head.find(*value) != std::string_view::npos);
  check(value->empty() || (!is_blank(value->front()) && !is_blank(value->back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto end = ws::ws_head_end(bytes);
  check(head_end_in_pieces(bytes, step) == end);
  if (!end) return 0;
  check(*end >= 4 && *end <= bytes.size() && bytes.find("\r\n\r\n") + 4 == *end);

  const std::string head = zembrik::decode_utf8_lossy(bytes.substr(0, *end));
  for (std::string_view name : {"content-length", "sec-websocket-accept", "upgrade", "connection"}) check_value(head, name);
  if (const auto number = ws::parse_decimal(head)) check(ws::parse_decimal(std::to_string(*number)) == number);

  const auto verdict = ws::ws_check_upgrade_head(head, kKey);
  const std::uint16_t status = ws::ws_response_status(head);
  if (const auto* refused = std::get_if<ws::UpgradeRefused>(&verdict)) {
    check(refused->status == status && status != 101);
    check(refused->body_length <= ws::kErrorBodyLimit);
  } else {
    check(status == 101);
    check(std::holds_alternative<std::monostate>(verdict) ==
          (ws::ws_header_value(head, "sec-websocket-accept") == std::optional<std::string>(kAccept)));
    check(std::holds_alternative<corvix::Error>(ws::ws_check_upgrade_head(head, "AQIDBAUGBwgJCgsMDQ4PEA==")) ||
          std::holds_alternative<corvix::Error>(verdict));
  }
  return 0;
}
