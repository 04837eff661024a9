// Fuzzes the reading of a WebSocket server's frames and their assembly into
// messages, over the input as the bytes of one connection. Whatever the bytes,
// a header asks for more only when it needs more, its length stays within the
// limit, a frame written with its opcode and payload reads back with both, and
// every data message holds exactly its fragments' payloads in order, a text
// message is well-formed UTF-8 and a control frame holds at most 125 bytes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "base/unicode_text.h"
#include "net/ws/frame.h"

namespace {

namespace ws = corvix::ws;

void check(bool condition) {
  if (!condition) std::abort();
}

// A client frame with a zero key, the mask bit cleared and the key taken out:
// the same frame as a server would send it.
std::string server_frame(std::uint8_t opcode, std::string_view payload) {
  std::string frame = ws::ws_encode_frame(opcode, payload, {0, 0, 0, 0});
  const std::size_t length_size = payload.size() < 126 ? 0 : payload.size() < 65536 ? 2 : 8;
  frame[1] = static_cast<char>(static_cast<std::uint8_t>(frame[1]) & 0x7f);
  frame.erase(2 + length_size, 4);
  return frame;
}

void check_header(const ws::FrameHeader& header, std::string_view bytes) {
  check(header.header_size == 2 || header.header_size == 4 || header.header_size == 10);
  check(header.header_size <= bytes.size());
  check(header.length <= ws::kMessageLimit);
  check(header.opcode < 16);
  check(header.fin == ((static_cast<std::uint8_t>(bytes[0]) & 0x80) != 0));
}

void check_round_trip(std::uint8_t opcode, std::string_view payload) {
  const std::string frame = server_frame(opcode, payload);
  const auto again = ws::read_frame_header(frame);
  const auto* header = std::get_if<ws::FrameHeader>(&again);
  check(header && header->fin && header->opcode == opcode && header->length == payload.size());
  check(frame.substr(header->header_size) == payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ws::MessageAssembler assembler;
  std::string fragments;  // the payloads of the message being assembled
  bool open = false;
  for (;;) {
    const auto step = ws::read_frame_header(bytes);
    if (const auto* more = std::get_if<ws::NeedBytes>(&step)) {
      check(more->total > bytes.size() && more->total <= 10);
      return 0;
    }
    if (std::holds_alternative<corvix::Error>(step)) return 0;
    const auto& header = std::get<ws::FrameHeader>(step);
    check_header(header, bytes);
    if (bytes.size() - header.header_size < header.length) return 0;
    std::string payload(bytes.substr(header.header_size, header.length));
    bytes.remove_prefix(header.header_size + header.length);

    std::array<std::uint8_t, 4> key{};
    for (std::size_t i = 0; i < key.size() && i < payload.size(); ++i) key[i] = static_cast<std::uint8_t>(payload[i]);
    std::string masked = payload;
    ws::apply_mask(masked.data(), masked.size(), key);
    ws::apply_mask(masked.data(), masked.size(), key);
    check(masked == payload);
    check_round_trip(header.opcode, payload);

    const bool data_frame = header.opcode <= 2;
    if (data_frame) {
      if (header.opcode != 0) fragments.clear();
      fragments += payload;
    }
    auto outcome = assembler.feed(header.fin, header.opcode, std::move(payload));
    if (std::holds_alternative<corvix::Error>(outcome)) return 0;
    if (data_frame) open = !header.fin;
    if (header.opcode == 8) open = false;  // a Close ends an unfinished message
    check(assembler.assembling() == open);
    const auto* message = std::get_if<ws::WsMessage>(&outcome);
    if (!message) continue;
    check(message->payload.size() <= ws::kMessageLimit);
    if (message->kind == ws::WsMessage::Kind::text || message->kind == ws::WsMessage::Kind::binary)
      check(message->payload == fragments);
    if (message->kind == ws::WsMessage::Kind::text) check(zembrik::is_utf8(message->payload));
    if (message->kind != ws::WsMessage::Kind::text && message->kind != ws::WsMessage::Kind::binary)
      check(message->payload.size() <= ws::kControlLimit);
    if (const auto code = message->close_code()) check(message->close_reason().size() + 2 == message->payload.size());
    if (message->payload.size() <= 64) check(ws::describe(*message).ends_with("])"));
  }
}
