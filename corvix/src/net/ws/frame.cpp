#include "net/ws/frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvix::ws {

namespace {

constexpr std::string_view kTooLong = "消息过长: ";

}  // namespace

std::optional<std::uint16_t> WsMessage::close_code() const {
  if (kind != Kind::close || payload.size() < 2) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]));
}

std::string_view WsMessage::close_reason() const {
  if (kind != Kind::close || payload.size() < 2) return {};
  return std::string_view(payload).substr(2);
}

std::string describe(const WsMessage& message) {
  static constexpr const char* kNames[] = {"Text", "Binary", "Ping", "Pong", "Close"};
  std::string out = kNames[static_cast<int>(message.kind)];
  out += "([";
  for (std::size_t i = 0; i < message.payload.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(message.payload[i])));
  }
  out += "])";
  return out;
}

HeaderStep read_frame_header(std::string_view bytes) {
  if (bytes.size() < 2) return NeedBytes{2};
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  const auto b1 = static_cast<std::uint8_t>(bytes[1]);
  if (b0 & 0x70) return Error{"对端使用了未协商的 WebSocket 扩展（RSV 位非零）"};
  if (b1 & 0x80) return Error{"服务端发来的帧带有掩码"};
  const std::uint8_t short_length = b1 & 0x7f;
  const std::size_t header_size = short_length == 126 ? 4 : short_length == 127 ? 10 : 2;
  if (bytes.size() < header_size) return NeedBytes{header_size};
  std::uint64_t length = short_length;
  if (short_length >= 126) {
    length = 0;
    for (std::size_t i = 2; i < header_size; ++i) length = length << 8 | static_cast<std::uint8_t>(bytes[i]);
    if (short_length == 127 && length > kMessageLimit) return Error{std::string(kTooLong) + std::to_string(length) + " 字节"};
  }
  if ((b0 & 0x08) && length > kControlLimit) return Error{"控制帧过长: " + std::to_string(length) + " 字节"};
  return FrameHeader{(b0 & 0x80) != 0, static_cast<std::uint8_t>(b0 & 0x0f), length, header_size};
}

std::uint16_t header_fault_status(std::string_view bytes) {
  const HeaderStep step = read_frame_header(bytes);
  const auto* error = std::get_if<Error>(&step);
  return error && error->message.starts_with(kTooLong) ? kCloseTooBig : kCloseProtocolError;
}

bool Utf8Check::feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (due_ > 0) {
      if (b < low_ || b > high_) return false;
      --due_;
      low_ = 0x80;
      high_ = 0xbf;
      continue;
    }
    if (b < 0x80) continue;
    if (b >= 0xc2 && b <= 0xdf) {
      due_ = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
      due_ = 2;
      if (b == 0xe0) low_ = 0xa0;   // overlong
      if (b == 0xed) high_ = 0x9f;  // surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
      due_ = 3;
      if (b == 0xf0) low_ = 0x90;   // overlong
      if (b == 0xf4) high_ = 0x8f;  // past U+10FFFF
    } else {
      return false;
    }
  }
  return true;
}

void apply_mask(char* bytes, std::size_t size, std::array<std::uint8_t, 4> key) {
  std::uint8_t wide[8];
  for (int i = 0; i < 8; ++i) wide[i] = key[i % 4];
  std::uint64_t mask;
  std::memcpy(&mask, wide, 8);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word ^= mask;
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < size; ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % 4]);
}

std::size_t ws_frame_size(std::size_t payload_size) {
  return 2 + (payload_size < 126 ? 0 : payload_size < 65536 ? 2 : 8) + 4 + payload_size;
}

namespace {

// A client frame's header for a final frame of `size` bytes; its length.
std::size_t write_frame_head(std::uint8_t* head, std::uint8_t opcode, std::size_t size, std::array<std::uint8_t, 4> key) {
  const std::size_t length_size = size < 126 ? 0 : size < 65536 ? 2 : 8;
  head[0] = static_cast<std::uint8_t>(0x80 | (opcode & 0x0f));
  if (length_size == 0) {
    head[1] = static_cast<std::uint8_t>(0x80 | size);
  } else {
    head[1] = length_size == 2 ? 0xfe : 0xff;
    for (std::size_t i = 0; i < length_size; ++i) head[2 + i] = static_cast<std::uint8_t>(size >> (8 * (length_size - 1 - i)));
  }
  std::memcpy(head + 2 + length_size, key.data(), 4);
  return 2 + length_size + 4;
}

}  // namespace

void ws_append_frame(std::string& out, std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> key) {
  std::uint8_t head[14];
  out.append(reinterpret_cast<const char*>(head), write_frame_head(head, opcode, payload.size(), key));
  const std::size_t body = out.size();
  out.append(payload);
  apply_mask(out.data() + body, payload.size(), key);
}

FrameBlock::FrameBlock(std::size_t frame_limit, std::size_t frames)
    : frame_limit_(std::clamp<std::size_t>(frame_limit, 1, 65535)),
      frames_(std::max<std::size_t>(frames, 1)),
      storage_(frames_ * stride()) {
  wire_.reserve(frames_);
}

std::size_t FrameBlock::frame_count(std::size_t size) const {
  return std::max<std::size_t>(1, (size + frame_limit_ - 1) / frame_limit_);
}

void FrameBlock::seal(std::uint8_t opcode, std::size_t size, std::span<const std::uint8_t> keys) {
  size = std::min(size, capacity());
  wire_.clear();
  for (std::size_t i = 0, count = frame_count(size); i < count; ++i) {
    const std::size_t length = std::min(frame_limit_, size - i * frame_limit_);
    const std::array<std::uint8_t, 4> key{keys[4 * i], keys[4 * i + 1], keys[4 * i + 2], keys[4 * i + 3]};
    char* const payload = slot(i).data();
    std::uint8_t head[kHeaderRoom];
    const std::size_t head_size = write_frame_head(head, opcode, length, key);
    std::memcpy(payload - head_size, head, head_size);
    apply_mask(payload, length, key);
    wire_.emplace_back(payload - head_size, head_size + length);
  }
}

std::string ws_encode_frame(std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> key) {
  std::string frame;
  frame.reserve(ws_frame_size(payload.size()));
  ws_append_frame(frame, opcode, payload, key);
  return frame;
}

Error MessageAssembler::fault(std::string message, std::uint16_t status) {
  fault_status_ = status;
  return Error{std::move(message)};
}

MessageAssembler::Step MessageAssembler::feed(bool fin, std::uint8_t opcode, std::string payload) {
  using Kind = WsMessage::Kind;
  static constexpr const char* kInvalidText = "文本消息不是合法的 UTF-8";
  switch (opcode) {
    case 8:
    case 9:
    case 10: {
      // Inside a message a Pong is dropped and a Close ends the message, FIN
      // or not; a Ping comes out and leaves it as it is. Elsewhere control
      // frames are never fragmented.
      if (assembling_ && opcode == 10) return std::monostate{};
      if (!fin && !(assembling_ && opcode == 8)) return fault("控制帧被分片了");
      if (opcode == 8) {
        assembling_ = false;
        bytes_.clear();
      }
      const Kind kind = opcode == 8 ? Kind::close : opcode == 9 ? Kind::ping : Kind::pong;
      return WsMessage{kind, std::move(payload)};
    }
    case 1:
    case 2: {
      if (assembling_) return fault("分片消息里出现了新的数据帧");
      const Kind kind = opcode == 1 ? Kind::text : Kind::binary;
      if (kind == Kind::text) {
        text_check_ = {};
        if (!text_check_.feed(payload) || (fin && !text_check_.complete())) {
          return fault(kInvalidText, kCloseInvalidText);
        }
      }
      if (fin) return WsMessage{kind, std::move(payload)};
      assembling_ = true;
      kind_ = kind;
      bytes_ = std::move(payload);
      return std::monostate{};
    }
    case 0: {
      if (!assembling_) return fault("没有正在拼接的分片消息却收到了续帧");
      if (bytes_.size() + payload.size() > kMessageLimit) return fault("分片消息过长", kCloseTooBig);
      if (kind_ == Kind::text && (!text_check_.feed(payload) || (fin && !text_check_.complete()))) {
        return fault(kInvalidText, kCloseInvalidText);
      }
      bytes_.append(payload);
      if (!fin) return std::monostate{};
      assembling_ = false;
      return WsMessage{kind_, std::exchange(bytes_, {})};
    }
    default:
      return fault("未知的操作码: " + std::to_string(opcode));
  }
}

}  // namespace corvix::ws
