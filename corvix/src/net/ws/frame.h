// WebSocket frames on the client's side (RFC 6455 section 5): the reading of a
// server frame's header, the encoding of a masked client frame, and the
// assembly of fragments into messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base.h"

namespace corvix::ws {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// A frame's payload, and a message assembled from fragments, hold at most this many bytes.
inline constexpr std::uint64_t kMessageLimit = 4 * 1024 * 1024;

// One received message. A text payload is not checked for UTF-8; a reader that
// needs a string decodes it with invalid sequences replaced.
struct WsMessage {
  enum class Kind : std::uint8_t { text, binary, ping, pong, close };
  Kind kind = Kind::binary;
  std::string payload;  // bytes

  // A Close frame's status code and reason, when its payload carries them.
  std::optional<std::uint16_t> close_code() const;
  std::string_view close_reason() const;

  bool operator==(const WsMessage&) const = default;
};

// The kind followed by the payload as a bracketed list of decimal byte values: "Ping([])".
std::string describe(const WsMessage& message);

// The fixed part of a received frame, once the whole header is there.
struct FrameHeader {
  bool fin;
  std::uint8_t opcode;
  std::uint64_t length;      // of the payload, at most kMessageLimit
  std::size_t header_size;   // 2, 4 or 10
};
// The header needs this many bytes in all before it can be read.
struct NeedBytes {
  std::size_t total;
};
using HeaderStep = std::variant<NeedBytes, FrameHeader, Error>;

// Reads a server frame's header from the front of `bytes`. Refuses the RSV
// bits, a mask (a server never masks), and a length over kMessageLimit.
HeaderStep read_frame_header(std::string_view bytes);

// One final client frame: FIN, the opcode, the shortest length form, the mask
// flag and key, and the payload masked with the key.
std::string ws_encode_frame(std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> key);

// Masks (or unmasks) bytes in place: byte i with key byte i mod 4.
void apply_mask(char* bytes, std::size_t size, std::array<std::uint8_t, 4> key);

// Turns frames into messages. Control frames come out as soon as they arrive,
// also between the fragments of a message; data frames once the message is
// whole. An error ends the connection.
class MessageAssembler {
 public:
  using Step = std::variant<std::monostate, WsMessage, Error>;
  Step feed(bool fin, std::uint8_t opcode, std::string payload);
  bool assembling() const { return assembling_; }

 private:
  bool assembling_ = false;
  WsMessage::Kind kind_ = WsMessage::Kind::binary;
  std::string bytes_;
};

}  // namespace corvix::ws
