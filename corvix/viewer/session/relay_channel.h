// What the viewer's four relay channels share: the checks before a
// connection, opening a channel (connect, then the first line), and reading
// the relay's refusal.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "net/ws/base_url.h"
#include "net/ws/stream.h"

namespace corvix::viewer::session {

inline constexpr std::string_view kStreamChannel = "stream";
inline constexpr std::string_view kInputChannel = "input";
inline constexpr std::string_view kClipChannel = "clip";
inline constexpr std::string_view kFileChannel = "file";

// A room or ticket goes into the relay's first line as it is, so one holding
// white space or a control character (which would change the line's fields)
// is refused; so is an empty room.
Status check_room_and_ticket(std::string_view room, std::string_view ticket);

// wss:// is the rule. ws:// carries the ticket in clear, so it is allowed
// only to a loopback host, or behind the developer switch (then with a
// warning in the log).
Status check_relay_transport(const ws::BaseUrl& base, bool allow_plain_ws);

// The developer switch: ZEMBRIK_DESK_ALLOW_WS set to "1".
bool plain_ws_switch_on();

// Connects to the relay base (its path, or "/") and sends the first line for
// `channel` as a text message. Nothing is read. Fails with the error text of
// the connect or the send; no time limit of its own.
boost::asio::awaitable<Result<ws::WsStream>> open_relay_channel(ws::BaseUrl base, std::string room,
                                                                std::string channel, std::string token);

// The refusal line of a text message from the relay (trimmed, beginning
// "-ERR"), or none.
std::optional<std::string> check_relay_refusal(std::string_view text);

// A refusal line's reason: every leading "-ERR" taken off, trimmed.
std::string refusal_reason(std::string_view refusal);

// The input channel's status line for a refusal line.
std::string input_refusal_text(std::string_view refusal);

}  // namespace corvix::viewer::session
