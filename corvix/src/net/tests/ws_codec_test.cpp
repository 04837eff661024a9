// Table tests of the WebSocket client's pure parts: the base address, the
// upgrade request and answer, frame headers, client frames and the assembly
// of fragments.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "net/ws/base_url.h"
#include "net/ws/frame.h"
#include "net/ws/handshake.h"
#include "net/ws/read_buffer.h"

namespace corvix::ws {
namespace {

std::string outcome(const Result<BaseUrl>& r) {
  if (!r) return "error: " + r.error();
  const BaseUrl& b = r.value();
  return std::string(b.tls ? "tls " : "plain ") + b.host + " " + std::to_string(b.port) + " [" + b.path + "]";
}

TEST(BaseUrlTest, Table) {
  struct Row {
    const char* input;
    const char* expected;
  };
  const Row rows[] = {
      {"wss://relay.example.com/desk/", "tls relay.example.com 443 [/desk]"},
      {"ws://relay.example.com", "plain relay.example.com 80 []"},
      {"http://h///", "plain h 80 []"},
      {"https://h:+8443/x", "tls h 8443 [/x]"},
      {"ws://Relay.Example.COM:8080/A/b", "plain Relay.Example.COM 8080 [/A/b]"},
      {"http://h/a?b=1/", "plain h 80 [/a?b=1]"},
      {"ws://h?x=1", "plain h?x=1 80 []"},
      {"ws://h:65535", "plain h 65535 []"},
      {"ws://h:70000", "error: 端口不合法: 70000"},
      {"ws://h:-1", "error: 端口不合法: -1"},
      {"ws://h: 80", "error: 端口不合法:  80"},
      {"ws://h:", "error: 端口不合法: "},
      {"ws://h:++1", "error: 端口不合法: ++1"},
      {"ws://h:0", "error: 端口不合法: 0"},     // refused: no service listens on port 0
      {"ws://h:+0", "error: 端口不合法: +0"},
      {"WSS://h", "error: 不支持的协议: WSS"},
      {"ftp://h", "error: 不支持的协议: ftp"},
      {"://h", "error: 不支持的协议: "},
      {"relay.example.com/desk", "error: 基址缺少协议头: relay.example.com/desk"},
      {"ws://:9000", "error: 基址缺少主机: ws://:9000"},
      {"ws://:x", "error: 端口不合法: x"},
      {"ws:///x", "error: 基址缺少主机: ws:///x"},
      {"ws://", "error: 基址缺少主机: ws://"},
      // IPv6 literals keep their brackets; the port follows the closing one.
      {"ws://[::1]:9000/p", "plain [::1] 9000 [/p]"},
      {"wss://[::1]", "tls [::1] 443 []"},
      {"wss://[fe80::1:2]/", "tls [fe80::1:2] 443 []"},
      {"ws://[::1]x", "error: 端口不合法: x"},
      {"ws://[::1]:", "error: 端口不合法: "},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome(parse_base_url(row.input)), row.expected) << row.input;
}

TEST(BaseUrlTest, HostForms) {
  EXPECT_EQ(bare_host("[::1]"), "::1");
  EXPECT_EQ(bare_host("example.com"), "example.com");
  EXPECT_EQ(host_header(BaseUrl{"h", 443, "", true}), "h");
  EXPECT_EQ(host_header(BaseUrl{"h", 80, "", false}), "h");
  EXPECT_EQ(host_header(BaseUrl{"h", 8443, "", true}), "h:8443");
  EXPECT_EQ(host_header(BaseUrl{"h", 443, "", false}), "h:443");
  EXPECT_EQ(host_header(BaseUrl{"[::1]", 9000, "", false}), "[::1]:9000");
  for (const char* good : {"localhost", "relay.example.com", "a-b.c_d.example.", "x1"}) EXPECT_TRUE(is_dns_name(good)) << good;
  for (const char* bad : {"", "-a.com", "a-.com", "a..com", "a b", "a/b", "h?x=1", "[::1]", "::1"})
    EXPECT_FALSE(is_dns_name(bad)) << bad;
  EXPECT_FALSE(is_dns_name(std::string(64, 'a') + ".com"));
}

TEST(HandshakeTest, AcceptKeyOfTheProtocolExample) {
  EXPECT_EQ(ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(HandshakeTest, GeneratedKeysAreSixteenFreshBytes) {
  const std::string a = ws_generate_key(), b = ws_generate_key();
  ASSERT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
  unsigned char decoded[24];
  EXPECT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(a.data()), 24), 18);  // 16 bytes and "=="
  EXPECT_EQ(a.substr(22), "==");
}

TEST(HandshakeTest, RequestTable) {
  struct Row {
    BaseUrl base;
    std::string path;
    HeaderList headers;
    std::string target, host, extra;
  };
  const std::vector<Row> rows = {
      {{"h", 443, "/api/devices", true}, "/tunnel/agent", {}, "/api/devices/tunnel/agent", "h", ""},
      {{"h", 80, "", false}, "/", {}, "/", "h", ""},
      {{"h", 8443, "", true}, "", {}, "", "h:8443", ""},
      {{"[::1]", 9000, "/x", false}, "?a=1", {}, "/x?a=1", "[::1]:9000", ""},
      {{"h", 80, "", false}, "/", {{"X-B", "2"}, {"X-Empty", ""}, {"X-A", "1"}}, "/", "h", "X-B: 2\r\nX-A: 1\r\n"},
  };
  for (const Row& row : rows) {
    const std::string expected = "GET " + row.target + " HTTP/1.1\r\nHost: " + row.host +
                                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: KEY\r\n"
                                 "Sec-WebSocket-Version: 13\r\nUser-Agent: ZembrikShell/1.0\r\n" +
                                 row.extra + "\r\n";
    EXPECT_EQ(ws_upgrade_request(row.base, row.path, row.headers, "KEY"), expected);
  }
}

TEST(HandshakeTest, HeaderValues) {
  const std::string head =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nno colon here\r\n"
      "  Sec-WebSocket-Accept :  abc= \r\nsec-websocket-accept: second\r\nX-Empty:\r\n\r\n";
  EXPECT_EQ(ws_header_value(head, "SEC-WEBSOCKET-ACCEPT"), "abc=");
  EXPECT_EQ(ws_header_value(head, "upgrade"), "websocket");
  EXPECT_EQ(ws_header_value(head, "x-empty"), "");
  EXPECT_EQ(ws_header_value(head, "content-length"), std::nullopt);
  EXPECT_EQ(ws_header_value("A: 1\nB: 2\n", "b"), "2");
}

TEST(HandshakeTest, StatusAndNumbers) {
  struct Row {
    const char* head;
    int status;
  };
  const Row rows[] = {{"HTTP/1.1 101 Switching Protocols\r\n", 101}, {"HTTP/1.1 +403 Forbidden\r\n", 403},
                      {"HTTP/1.1   502\r\n", 502},       {"garbage\r\nHTTP/1.1 101 x\r\n", 0},
                      {"HTTP/1.1 99999 x\r\n", 0},        {"HTTP/1.1 1o1 x\r\n", 0},
                      {"", 0}};
  for (const Row& row : rows) EXPECT_EQ(ws_response_status(row.head), row.status) << row.head;
  EXPECT_EQ(parse_decimal("+9"), 9u);
  EXPECT_EQ(parse_decimal("16384"), 16384u);
  EXPECT_EQ(parse_decimal("-1"), std::nullopt);
  EXPECT_EQ(parse_decimal(" 1"), std::nullopt);
  EXPECT_EQ(parse_decimal(""), std::nullopt);
  EXPECT_EQ(ws_head_end("HTTP/1.1 101\r\n\r\nframe"), 16u);
  EXPECT_EQ(ws_head_end("HTTP/1.1 101\r\n\r", 0), std::nullopt);
  // A search that goes on from where the last one stopped still finds an end split across reads.
  EXPECT_EQ(ws_head_end("HTTP/1.1 101\r\n\r\n", 15), 16u);
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string step_text(const HeaderStep& step) {
  if (const auto* need = std::get_if<NeedBytes>(&step)) return "need " + std::to_string(need->total);
  if (const auto* error = std::get_if<Error>(&step)) return "error: " + error->message;
  const auto& h = std::get<FrameHeader>(step);
  return std::string(h.fin ? "fin " : "more ") + std::to_string(h.opcode) + " len " + std::to_string(h.length) +
         " header " + std::to_string(h.header_size);
}

TEST(FrameTest, HeaderTable) {
  struct Row {
    std::string input;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"", "need 2"},
      {bytes({0x81}), "need 2"},
      {bytes({0x81, 0x05}), "fin 1 len 5 header 2"},
      {bytes({0x02, 0x7d}), "more 2 len 125 header 2"},
      {bytes({0x82, 0x7e}), "need 4"},
      {bytes({0x82, 0x7e, 0xff, 0xff}), "fin 2 len 65535 header 4"},
      {bytes({0x82, 0x7f, 0, 0, 0, 0}), "need 10"},
      {bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0x40, 0, 0}), "fin 2 len 4194304 header 10"},
      {bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0x40, 0, 1}), "error: 消息过长: 4194305 字节"},
      {bytes({0x82, 0x7f, 0x80, 0, 0, 0, 0, 0, 0, 0}), "error: 消息过长: 9223372036854775808 字节"},
      {bytes({0xc1, 0x00}), "error: 对端使用了未协商的 WebSocket 扩展（RSV 位非零）"},
      {bytes({0xa1, 0x00}), "error: 对端使用了未协商的 WebSocket 扩展（RSV 位非零）"},
      {bytes({0x91, 0x00}), "error: 对端使用了未协商的 WebSocket 扩展（RSV 位非零）"},
      {bytes({0x81, 0x81, 1, 2, 3, 4, 0}), "error: 服务端发来的帧带有掩码"},
      {bytes({0x83, 0x00}), "fin 3 len 0 header 2"},
      {bytes({0x89, 0x7d}), "fin 9 len 125 header 2"},
      {bytes({0x89, 0x7e, 0x00, 0x7e}), "error: 控制帧过长: 126 字节"},
      {bytes({0x88, 0x7f, 0, 0, 0, 0, 0, 0x40, 0, 0}), "error: 控制帧过长: 4194304 字节"},
      {bytes({0x0a, 0x7e, 0x01, 0x00}), "error: 控制帧过长: 256 字节"},
  };
  for (const Row& row : rows) EXPECT_EQ(step_text(read_frame_header(row.input)), row.expected) << describe({WsMessage::Kind::binary, row.input});
}

TEST(FrameTest, HeaderFaultsCloseWithTheirStatus) {
  const std::vector<std::pair<std::string, std::uint16_t>> rows = {
      {bytes({0xc1, 0x00}), kCloseProtocolError},
      {bytes({0x81, 0x81, 1, 2, 3, 4, 0}), kCloseProtocolError},
      {bytes({0x89, 0x7e, 0x00, 0x7e}), kCloseProtocolError},
      {bytes({0x89, 0x7f, 0, 0, 0, 0, 0, 0x40, 0, 1}), kCloseTooBig},
      {bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0x40, 0, 1}), kCloseTooBig},
  };
  for (const auto& [input, status] : rows) EXPECT_EQ(header_fault_status(input), status) << describe({WsMessage::Kind::binary, input});
}

TEST(FrameTest, ClientFramesTable) {
  struct Row {
    std::size_t size;
    int second_byte;
    std::size_t header;
  };
  const Row rows[] = {{0, 0x80, 6}, {125, 0x80 | 125, 6}, {126, 0xfe, 8}, {65535, 0xfe, 8}, {65536, 0xff, 14}};
  const std::array<std::uint8_t, 4> key{0x12, 0x34, 0x56, 0x78};
  for (const Row& row : rows) {
    std::string payload(row.size, '\0');
    for (std::size_t i = 0; i < row.size; ++i) payload[i] = static_cast<char>(i * 7);
    const std::string frame = ws_encode_frame(2, payload, key);
    ASSERT_EQ(frame.size(), row.header + row.size) << row.size;
    EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 0x82);
    EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), row.second_byte) << row.size;
    std::uint64_t length = row.size < 126 ? static_cast<std::uint8_t>(frame[1]) & 0x7f : 0;
    for (std::size_t i = 2; i < row.header - 4; ++i) length = length << 8 | static_cast<std::uint8_t>(frame[i]);
    EXPECT_EQ(length, row.size);
    EXPECT_EQ(frame.substr(row.header - 4, 4), bytes({0x12, 0x34, 0x56, 0x78}));
    std::string unmasked = frame.substr(row.header);
    apply_mask(unmasked.data(), unmasked.size(), key);
    EXPECT_EQ(unmasked, payload) << row.size;
    if (row.size >= 4) {
      EXPECT_NE(frame.substr(row.header, 4), payload.substr(0, 4));
    }
  }
}

// A sealed block is byte for byte the frames that encoding each slot's share would give.
TEST(FrameTest, BlocksSealInPlaceAsTheFramesOfTheirSlots) {
  constexpr std::size_t kLimit = 300;
  FrameBlock block(kLimit, 3);
  ASSERT_EQ(block.capacity(), 900u);
  for (const std::size_t size : {0, 1, 125, 126, 299, 300, 301, 900, 5}) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 13 + size);
    for (std::size_t i = 0; i * kLimit < size; ++i) {
      const std::span<char> slot = block.slot(i);
      ASSERT_EQ(slot.size(), kLimit);
      payload.copy(slot.data(), kLimit, i * kLimit);
    }
    std::vector<std::uint8_t> keys(4 * block.frame_count(size));
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint8_t>(0x40 + i * 29);
    block.seal(2, size, keys);

    std::string expected;
    for (std::size_t i = 0; i < block.frame_count(size); ++i)
      expected += ws_encode_frame(2, std::string_view(payload).substr(i * kLimit, kLimit),
                                  {keys[4 * i], keys[4 * i + 1], keys[4 * i + 2], keys[4 * i + 3]});
    std::string wire;
    for (const std::string_view frame : block.wire()) wire += frame;
    EXPECT_EQ(block.wire().size(), size == 0 ? 1 : (size + kLimit - 1) / kLimit) << size;
    EXPECT_EQ(wire, expected) << size;
  }
}

TEST(FrameTest, DiagnosticForm) {
  EXPECT_EQ(describe({WsMessage::Kind::ping, ""}), "Ping([])");
  EXPECT_EQ(describe({WsMessage::Kind::text, "hi"}), "Text([104, 105])");
  EXPECT_EQ(describe({WsMessage::Kind::close, bytes({3, 232})}), "Close([3, 232])");
  const WsMessage close{WsMessage::Kind::close, bytes({0x0f, 0xa1}) + "bye"};
  EXPECT_EQ(close.close_code(), 4001);
  EXPECT_EQ(close.close_reason(), "bye");
  EXPECT_EQ((WsMessage{WsMessage::Kind::close, ""}).close_code(), std::nullopt);
}

struct Frame {
  bool fin;
  int opcode;
  std::string payload;
};

TEST(FrameTest, AssemblyTable) {
  struct Row {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::string> steps;  // "-" for a fragment taken in
  };
  const std::string big(kMessageLimit - 1, 'x');
  const std::vector<Row> rows = {
      {"whole text and binary", {{true, 1, "hi"}, {true, 2, "\xff"}}, {"Text([104, 105])", "Binary([255])"}},
      {"invalid UTF-8 is refused", {{true, 1, "\xc3\x28"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"a text cut inside a character", {{true, 1, "\xe4\xbd"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"an overlong form", {{true, 1, "\xc0\xaf"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"an overlong three-byte form", {{true, 1, "\xe0\x80\xaf"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"a surrogate", {{true, 1, "\xed\xa0\x80"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"past U+10FFFF", {{true, 1, "\xf4\x90\x80\x80"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"the largest code point", {{true, 1, "\xf4\x8f\xbf\xbf"}}, {"Text([244, 143, 191, 191])"}},
      {"binary is not checked", {{true, 2, "\xc3\x28"}}, {"Binary([195, 40])"}},
      {"a character across fragments", {{false, 1, "\xe4"}, {false, 0, "\xbd"}, {true, 0, "\xa0!"}},
       {"-", "-", "Text([228, 189, 160, 33])"}},
      {"a fault in the first fragment is seen at once", {{false, 1, "a\xff"}}, {"error: 文本消息不是合法的 UTF-8"}},
      {"a fault across fragments", {{false, 1, "\xe4"}, {true, 0, "A"}}, {"-", "error: 文本消息不是合法的 UTF-8"}},
      {"a message that ends inside a character", {{false, 1, "a"}, {true, 0, "\xe4\xbd"}},
       {"-", "error: 文本消息不是合法的 UTF-8"}},
      {"a new text after a refused one starts clean", {{false, 1, "\xe4"}, {true, 8, ""}, {true, 1, "b"}},
       {"-", "Close([])", "Text([98])"}},
      {"two fragments", {{false, 1, "a"}, {true, 0, "b"}}, {"-", "Text([97, 98])"}},
      {"three binary fragments", {{false, 2, "a"}, {false, 0, ""}, {true, 0, "c"}}, {"-", "-", "Binary([97, 99])"}},
      {"a Ping between fragments comes out at once",
       {{false, 1, "a"}, {true, 9, "p"}, {true, 0, "b"}},
       {"-", "Ping([112])", "Text([97, 98])"}},
      {"a Pong between fragments is dropped", {{false, 2, "a"}, {true, 10, "p"}, {false, 10, ""}, {true, 0, "b"}},
       {"-", "-", "-", "Binary([97, 98])"}},
      {"a Close between fragments drops the message",
       {{false, 1, "a"}, {true, 8, bytes({3, 232})}, {true, 1, "new"}},
       {"-", "Close([3, 232])", "Text([110, 101, 119])"}},
      {"a Close without FIN between fragments drops the message",
       {{false, 1, "a"}, {false, 8, bytes({3, 232})}, {true, 1, "new"}},
       {"-", "Close([3, 232])", "Text([110, 101, 119])"}},
      {"control frames whole", {{true, 9, ""}, {true, 10, "x"}, {true, 8, ""}}, {"Ping([])", "Pong([120])", "Close([])"}},
      {"a fragmented Ping", {{false, 9, ""}}, {"error: 控制帧被分片了"}},
      {"a fragmented Close", {{false, 8, ""}}, {"error: 控制帧被分片了"}},
      {"a fragmented Ping inside a message", {{false, 1, "a"}, {false, 9, ""}}, {"-", "error: 控制帧被分片了"}},
      {"opcode 3 first", {{true, 3, ""}}, {"error: 未知的操作码: 3"}},
      {"opcode 11 inside a message", {{false, 2, "a"}, {true, 11, ""}}, {"-", "error: 未知的操作码: 11"}},
      {"a new data frame inside a message", {{false, 1, "a"}, {true, 1, "b"}}, {"-", "error: 分片消息里出现了新的数据帧"}},
      {"a continuation without a message", {{true, 0, "a"}}, {"error: 没有正在拼接的分片消息却收到了续帧"}},
      {"fragments at the limit", {{false, 2, big}, {true, 0, "y"}}, {"-", "length 4194304"}},
      {"fragments over the limit", {{false, 2, big}, {true, 0, "yz"}}, {"-", "error: 分片消息过长"}},
  };
  for (const Row& row : rows) {
    MessageAssembler assembler;
    std::vector<std::string> steps;
    for (const Frame& f : row.frames) {
      auto step = assembler.feed(f.fin, static_cast<std::uint8_t>(f.opcode), f.payload);
      if (std::holds_alternative<std::monostate>(step)) {
        steps.push_back("-");
      } else if (const auto* e = std::get_if<Error>(&step)) {
        steps.push_back("error: " + e->message);
        break;
      } else {
        const auto& m = std::get<WsMessage>(step);
        steps.push_back(m.payload.size() > 1000 ? "length " + std::to_string(m.payload.size()) : describe(m));
      }
    }
    EXPECT_EQ(steps, row.steps) << row.name;
  }
}

TEST(FrameTest, AssemblyFaultsCloseWithTheirStatus) {
  struct Row {
    std::vector<Frame> frames;
    std::uint16_t status;
  };
  const std::string big(kMessageLimit, 'x');
  const std::vector<Row> rows = {
      {{{true, 1, "\xff"}}, kCloseInvalidText},
      {{{false, 1, "a"}, {true, 0, "\xe4"}}, kCloseInvalidText},
      {{{false, 9, ""}}, kCloseProtocolError},
      {{{true, 3, ""}}, kCloseProtocolError},
      {{{false, 2, big}, {true, 0, "y"}}, kCloseTooBig},
  };
  for (const Row& row : rows) {
    MessageAssembler assembler;
    bool faulted = false;
    for (const Frame& f : row.frames) faulted = std::holds_alternative<Error>(assembler.feed(f.fin, static_cast<std::uint8_t>(f.opcode), f.payload));
    EXPECT_TRUE(faulted);
    EXPECT_EQ(assembler.fault_status(), row.status) << row.frames.front().payload.substr(0, 4);
  }
}

TEST(ReadBufferTest, RoomGrowsForTheShortfallAndStays) {
  ReadBuffer buffer;
  auto [room, size] = buffer.prepare(1);
  EXPECT_EQ(size, ReadBuffer::kInitialRoom);
  std::memset(room, 'a', 1000);
  buffer.commit(1000);
  auto [room2, size2] = buffer.prepare(40000);
  EXPECT_GE(size2, 39000u);
  buffer.commit(size2);
  EXPECT_EQ(buffer.size(), 1000 + size2);
  buffer.consume(buffer.size());
  EXPECT_GE(buffer.prepare(1).second, 40000u);  // never shrunk
  // A frame's bytes kept at the front move down when the room behind them runs short.
  buffer.commit(buffer.prepare(1).second - 3);
  buffer.consume(buffer.size() - 5);
  EXPECT_GE(buffer.prepare(10).second, ReadBuffer::kMinimumRead);
  EXPECT_EQ(buffer.size(), 5u);
}

}  // namespace
}  // namespace corvix::ws
