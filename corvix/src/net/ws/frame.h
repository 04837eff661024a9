// WebSocket frames on the client's side (RFC 6455 section 5): the reading of a
// server frame's header, the encoding of a masked client frame, and the
// assembly of fragments into messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base.h"

namespace corvix::ws {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// A frame's payload, and a message assembled from fragments, hold at most this many bytes.
inline constexpr std::uint64_t kMessageLimit = 4 * 1024 * 1024;

// A control frame's payload holds at most this many bytes (RFC 6455 section 5.5).
inline constexpr std::uint64_t kControlLimit = 125;

// The status of the Close that answers a fault of the peer's (RFC 6455 section 7.4.1).
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidText = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// One received message. A text payload is well-formed UTF-8.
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
// bits, a mask (a server never masks), a length over kMessageLimit, and a
// control frame over kControlLimit.
HeaderStep read_frame_header(std::string_view bytes);
// The Close status for the fault that read_frame_header found in `bytes`.
std::uint16_t header_fault_status(std::string_view bytes);

// Checks UTF-8 that arrives in pieces: a character may straddle two pieces.
// Overlong forms, surrogates and code points past U+10FFFF are ill-formed.
class Utf8Check {
 public:
  // False once the bytes so far cannot begin well-formed UTF-8.
  bool feed(std::string_view bytes);
  // Whether the bytes so far end on a character's boundary.
  bool complete() const { return due_ == 0; }

 private:
  int due_ = 0;  // continuation bytes still to come
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xbf;  // the range of the next continuation byte
};

// One final client frame: FIN, the opcode, the shortest length form, the mask
// flag and key, and the payload masked with the key.
std::string ws_encode_frame(std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> key);
// The same appended to `out`.
void ws_append_frame(std::string& out, std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> key);
std::size_t ws_frame_size(std::size_t payload_size);

// Masks (or unmasks) bytes in place: byte i with key byte i mod 4.
void apply_mask(char* bytes, std::size_t size, std::array<std::uint8_t, 4> key);

// Final client frames built where their payload is read, so that no payload
// byte is copied: the payload goes into consecutive slots of at most
// `frame_limit` bytes (below 65,536), each with room for its header before it;
// sealing writes the headers and masks each slot in place. Reusable: the
// storage is made once.
class FrameBlock {
 public:
  static constexpr std::size_t kHeaderRoom = 8;  // 2 + 2 length bytes + 4 key bytes

  FrameBlock(std::size_t frame_limit, std::size_t frames);

  std::size_t capacity() const { return frame_limit_ * frames_; }
  std::size_t slot_count() const { return frames_; }
  // Slot `i`, to be filled in order with the payload.
  std::span<char> slot(std::size_t i) { return {storage_.data() + i * stride() + kHeaderRoom, frame_limit_}; }
  // How many frames carry `size` payload bytes (one for none).
  std::size_t frame_count(std::size_t size) const;
  // The first `size` bytes of the slots (at most capacity()) as `opcode`
  // frames, frame i masked with keys[4i .. 4i+3]; `keys` holds
  // 4 * frame_count(size) bytes.
  void seal(std::uint8_t opcode, std::size_t size, std::span<const std::uint8_t> keys);
  // The sealed frames' bytes, in order.
  const std::vector<std::string_view>& wire() const { return wire_; }

 private:
  std::size_t stride() const { return kHeaderRoom + frame_limit_; }

  std::size_t frame_limit_;
  std::size_t frames_;
  std::vector<char> storage_;
  std::vector<std::string_view> wire_;
};

// Turns frames into messages. Control frames come out as soon as they arrive,
// also between the fragments of a message (except a Pong there, which is
// dropped); data frames once the message is whole. An error ends the connection.
class MessageAssembler {
 public:
  using Step = std::variant<std::monostate, WsMessage, Error>;
  Step feed(bool fin, std::uint8_t opcode, std::string payload);
  bool assembling() const { return assembling_; }
  // The Close status for the last fault that feed reported.
  std::uint16_t fault_status() const { return fault_status_; }

 private:
  Error fault(std::string message, std::uint16_t status = kCloseProtocolError);

  bool assembling_ = false;
  std::uint16_t fault_status_ = kCloseProtocolError;
  Utf8Check text_check_;
  WsMessage::Kind kind_ = WsMessage::Kind::binary;
  std::string bytes_;
};

}  // namespace corvix::ws
