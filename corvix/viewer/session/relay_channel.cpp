#include "session/relay_channel.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "base/log.h"
#include "base/unicode_text.h"
#include "desk_protocol/relay_handshake.h"
#include "log_targets.h"

namespace corvix::viewer::session {
namespace {


// Bytes below 0x21 and DEL, or a UTF-8 character of the White_Space property.
bool has_space_or_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  // Non-ASCII white space (U+0085, U+00A0, U+2000.., U+3000): any character
  // that trimming would take off when it stands alone.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    const std::string_view one = text.substr(i, length);
    if (length > 1 && zembrik::trim_white_space(one).empty()) return true;
    if (length == 2 && one.size() == 2 && static_cast<unsigned char>(one[0]) == 0xc2 &&
        static_cast<unsigned char>(one[1]) < 0xa0)
      return true;  // C1 controls
    i += length;
  }
  return false;
}

bool is_loopback_host(std::string_view host) {
  const std::string bare(ws::bare_host(host));
  if (bare == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace

Status check_room_and_ticket(std::string_view room, std::string_view ticket) {
  if (room.empty()) return Error{"房间为空", ErrorKind::invalid_argument};
  if (has_space_or_control(room) || !zembrik::is_utf8(room))
    return Error{"房间含有空白或控制字符，拒绝连接", ErrorKind::invalid_argument};
  if (has_space_or_control(ticket) || !zembrik::is_utf8(ticket))
    return Error{"票据含有空白或控制字符，拒绝连接", ErrorKind::invalid_argument};
  return {};
}

bool plain_ws_switch_on() {
  const char* value = std::getenv("ZEMBRIK_DESK_ALLOW_WS");
  return value && std::string_view(value) == "1";
}

Status check_relay_transport(const ws::BaseUrl& base, bool allow_plain_ws) {
  if (base.tls || is_loopback_host(base.host)) return {};
  if (!allow_plain_ws)
    return Error{"中继地址不是 wss://（明文 ws:// 只用于本机回环）", ErrorKind::invalid_argument};
  zembrik::log::warn(kViewerTarget, "[desk-view] 开发开关 ZEMBRIK_DESK_ALLOW_WS 已开：以明文 ws:// 连中继 " + base.host +
                                  "，票据与画面都不加密");
  return {};
}

boost::asio::awaitable<Result<ws::WsStream>> open_relay_channel(ws::BaseUrl base, std::string room,
                                                                std::string channel, std::string token) {
  if (auto checked = check_room_and_ticket(room, token); !checked) co_return checked.failure();
  const std::string path = base.path.empty() ? "/" : "";
  auto connected = co_await ws::ws_connect(base, path);
  if (!connected) co_return connected.failure();
  ws::WsStream stream = std::move(connected).value();
  const std::string line = desk_protocol::relay_handshake_line(room, desk_protocol::kClientRole, channel, token);
  if (auto sent = co_await ws::ws_send_frame(stream, ws::Opcode::text, line); !sent) co_return sent.failure();
  co_return std::move(stream);
}

std::optional<std::string> check_relay_refusal(std::string_view text) {
  const std::string_view trimmed = zembrik::trim_white_space(text);
  if (trimmed.size() >= 4 && trimmed.substr(0, 4) == "-ERR") return std::string(trimmed);
  return std::nullopt;
}

std::string refusal_reason(std::string_view refusal) {
  while (refusal.substr(0, 4) == "-ERR") refusal.remove_prefix(4);
  return std::string(zembrik::trim_white_space(refusal));
}

std::string input_refusal_text(std::string_view refusal) {
  if (refusal.find("pub busy") != std::string_view::npos)
    return "输入通道被占用 —— 另一个控制端正在操作这个房间（同账号多设备？）。它断开后重新连接即可接管";
  const std::string reason = refusal_reason(refusal);
  if (reason.empty()) return "输入通道被拒绝 —— 请重新连接";
  return "输入通道被拒绝（" + std::string(reason) + "）—— 请重新连接";
}

}  // namespace corvix::viewer::session
