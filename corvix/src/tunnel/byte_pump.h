// The byte pump of one tunnelled TCP connection: a local TCP connection and
// one data channel of the relay, both ways, until one side ends.
//
// Two directional tasks and a keep-alive watch share one strand. What one
// local read brings (up to 256 KiB) goes out as Binary frames of at most
// 32 KiB each, in one write, while the next local read goes on; received Binary messages (fragmented or not: the
// WebSocket client joins fragments) are written to the local connection whole,
// those already received behind one in the same write. Nothing waits to be
// coalesced. A WebSocket read is never abandoned: the pump ends by closing
// both connections, which completes every pending operation.
//
// The protocol has no half-close: when the local peer ends its sending side,
// the pump ends at once and bytes the relay still had for that peer are
// lost. Callers that need half-close semantics cannot have them here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>

#include "net/ws/stream.h"
#include "tunnel/timing.h"

namespace corvix::tunnel {

struct TunnelError {
  enum class Kind { io, relay };
  Kind kind = Kind::io;
  std::string text;     // io: what failed
  std::string code;     // relay: the relay's code
  std::string message;  // relay: the relay's text

  static TunnelError io(std::string text) { return {Kind::io, std::move(text), {}, {}}; }
  static TunnelError relay(std::string code, std::string message) {
    return {Kind::relay, {}, std::move(code), std::move(message)};
  }
  bool operator==(const TunnelError&) const = default;
};

// Io("…") or Relay { code: "…", message: "…" }.
std::string describe(const TunnelError& error);

// The text with which a link that stayed silent through a Ping ends.
inline constexpr std::string_view kLinkSilent = "链路静默过久，已判定断开";

// One pump. The local socket's executor must be a strand: the pump's
// tasks all run on it.
class BytePump : public std::enable_shared_from_this<BytePump> {
 public:
  BytePump(boost::asio::ip::tcp::socket local, ws::WsStream channel, Timing timing);
  ~BytePump();

  // Pumps until one side ends; none on a normal end. Both connections are
  // closed when it returns. Run it once.
  boost::asio::awaitable<std::optional<TunnelError>> run();
  // Ends a running pump from any thread, as a failure that the caller
  // asked for; both connections are closed.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvix::tunnel
