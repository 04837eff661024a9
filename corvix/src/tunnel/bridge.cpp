#include "tunnel/bridge.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <vector>

#include "base/log.h"
#include "tunnel/log_target.h"
#include "tunnel/protocol.h"

namespace corvix::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string describe(const TunnelError& error) {
  if (error.kind == TunnelError::Kind::io) return "Io(" + quoted(error.text) + ")";
  return "Relay { code: " + quoted(error.code) + ", message: " + quoted(error.message) + " }";
}

struct Bridge::State {
  State(tcp::socket socket, ws::WsStream stream, Timing limits)
      : local(std::move(socket)), channel(std::move(stream)), timing(limits), watch(local.get_executor()) {}

  // The first end wins; both connections close, which completes every
  // operation that another task still waits on.
  void finish(std::optional<TunnelError> why) {
    if (done) return;
    done = true;
    result = std::move(why);
    boost::system::error_code ignored;
    local.shutdown(tcp::socket::shutdown_send, ignored);
    local.close(ignored);
    channel.close();
    watch.cancel();
  }
  void traffic() { last_traffic = std::chrono::steady_clock::now(); }

  // Local bytes out as Binary frames, one frame per read.
  asio::awaitable<void> up() {
    std::vector<char> buffer(kChunkSize);
    for (;;) {
      const auto [ec, n] = co_await local.async_read_some(asio::buffer(buffer), kTuple);
      if (done) co_return;
      if (ec == asio::error::eof) co_return finish(std::nullopt);
      if (ec) co_return finish(TunnelError::io("本地连接读取失败: " + ec.message()));
      traffic();
      const Status sent = co_await channel.async_send_binary(std::string_view(buffer.data(), n));
      if (done) co_return;
      if (!sent) co_return finish(TunnelError::io(sent.error()));
    }
  }

  // Messages of the relay: Binary to the local connection; Ping (which the
  // client has answered) and Pong count as traffic.
  asio::awaitable<void> down() {
    for (;;) {
      Result<ws::WsMessage> message = co_await channel.async_read();
      if (done) co_return;
      if (!message) co_return finish(TunnelError::io(message.error()));
      const std::string& payload = message.value().payload;
      switch (message.value().kind) {
        case ws::WsMessage::Kind::binary:
          traffic();
          if (!payload.empty()) {
            const auto [ec, n] = co_await asio::async_write(local, asio::buffer(payload), kTuple);
            if (done) co_return;
            if (ec) co_return finish(TunnelError::io("写入本地连接失败: " + ec.message()));
          }
          break;
        case ws::WsMessage::Kind::ping:
        case ws::WsMessage::Kind::pong:
          traffic();
          break;
        case ws::WsMessage::Kind::close:
          co_return finish(std::nullopt);
        case ws::WsMessage::Kind::text:
          if (auto failure = read_error_frame(payload)) {
            log::warn(kLogTarget, "[tunnel] 服务端告知会话失败 code=" + failure->code + ": " + failure->message);
            co_return finish(TunnelError::relay(std::move(failure->code), std::move(failure->message)));
          }
          log::debug(kLogTarget, "[tunnel] 忽略控制端的非 error 文本消息");
          break;
      }
    }
  }

  // A Ping after one idle limit of silence; a second one of silence ends the link.
  asio::awaitable<void> keep_alive() {
    auto seen = last_traffic;
    int silent = 0;
    for (;;) {
      watch.expires_at(last_traffic + timing.link_idle * (silent + 1));
      co_await watch.async_wait(kTuple);
      if (done) co_return;
      if (last_traffic != seen) {
        seen = last_traffic;
        silent = 0;
        continue;
      }
      if (std::chrono::steady_clock::now() < watch.expiry()) continue;
      if (++silent >= 2) co_return finish(TunnelError::io(std::string(kLinkSilent)));
      const Status sent = co_await channel.async_send(ws::Opcode::ping, "");
      if (done) co_return;
      if (!sent) co_return finish(TunnelError::io(sent.error()));
    }
  }

  tcp::socket local;
  ws::WsStream channel;
  Timing timing;
  asio::steady_timer watch;
  std::chrono::steady_clock::time_point last_traffic = std::chrono::steady_clock::now();
  bool done = false;
  std::optional<TunnelError> result;
};

Bridge::Bridge(tcp::socket local, ws::WsStream channel, Timing timing)
    : state_(std::make_shared<State>(std::move(local), std::move(channel), timing)) {}

Bridge::~Bridge() = default;

asio::awaitable<std::optional<TunnelError>> Bridge::run() {
  const auto state = state_;
  state->traffic();
  co_await (state->up() && state->down() && state->keep_alive());
  co_return state->result;
}

void Bridge::stop() {
  asio::post(state_->local.get_executor(), [state = state_] { state->finish(TunnelError::io("隧道已关闭")); });
}

asio::awaitable<std::optional<TunnelError>> tunnel_bridge(tcp::socket local, ws::WsStream channel, Timing timing) {
  Bridge bridge(std::move(local), std::move(channel), timing);
  co_return co_await bridge.run();
}

}  // namespace corvix::tunnel
