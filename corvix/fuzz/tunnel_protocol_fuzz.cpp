// Fuzzes the relay tunnel's wire format over what the relay and a controller
// send: control messages, data channels' error frames and the JSON member
// reader. Whatever the text, a dial is answered with a port and a connection
// name, and what goes into a request path is only letters, digits and escapes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tunnel/protocol.h"

namespace {

namespace tunnel = corvix::tunnel;

void check(bool condition) {
  if (!condition) std::abort();
}

bool path_safe(std::string_view text) {
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = tunnel::read_control_message(text);
  if (message.kind == tunnel::ControlMessage::Kind::dial) {
    check(tunnel::json_text_field(text, "conn").has_value());
    const std::string reply = tunnel::dial_failed_message(message.dial.conn, "refused");
    check(tunnel::json_text_field(reply, "conn") == message.dial.conn);
    check(tunnel::read_control_message(reply).kind == tunnel::ControlMessage::Kind::ignored);
  }
  if (const auto failure = tunnel::read_error_frame(text)) check(!failure->code.empty());
  (void)tunnel::dial_port(std::string(text));
  const std::string encoded = tunnel::percent_encode(text);
  check(path_safe(encoded) && encoded.size() <= 3 * text.size());
  return 0;
}
