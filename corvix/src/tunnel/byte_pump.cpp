#include "tunnel/byte_pump.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <vector>

#include "base/log.h"
#include "net/continuation.h"
#include "tunnel/as_tuple.h"
#include "tunnel/log_target.h"
#include "tunnel/protocol.h"

namespace corvix::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// One local read takes up to this much, sent on as several frames in one write.
constexpr std::size_t kLocalReadSize = 8 * kChunkSize;
// Received Binary messages already waiting are written to the local
// connection together, up to about this much.
constexpr std::size_t kLocalWriteSize = 8 * kChunkSize;
// The local socket's reads and writes, each started by the completion of the
// one before, stay on the thread that runs the pump's strand.
constexpr auto kNextStep = net::as_continuation(kTuple);

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string describe(const TunnelError& error) {
  if (error.kind == TunnelError::Kind::io) return "Io(" + in_quotes(error.text) + ")";
  return "Relay { code: " + in_quotes(error.code) + ", message: " + in_quotes(error.message) + " }";
}

struct BytePump::State : std::enable_shared_from_this<BytePump::State> {
  State(tcp::socket socket, ws::WsStream stream, Timing limits)
      : local(std::move(socket)),
        channel(std::move(stream)),
        timing(limits),
        watch(local.get_executor()),
        send_over(local.get_executor(), asio::steady_timer::time_point::max()) {}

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
    send_over.cancel();
  }
  void traffic() { last_traffic = std::chrono::steady_clock::now(); }

  // Local bytes out as Binary frames of at most kChunkSize bytes, built where
  // they are read; what one read brings goes out in one write. Two blocks take
  // turns: the next read goes on while the last one's frames are on the way,
  // and waits for them before its own are sent, so at most two reads' worth
  // are held.
  asio::awaitable<void> up() {
    struct Slots {
      std::shared_ptr<ws::FrameBlock> block = std::make_shared<ws::FrameBlock>(kChunkSize, kLocalReadSize / kChunkSize);
      std::vector<asio::mutable_buffer> room;
    };
    std::array<Slots, 2> turns;
    for (Slots& turn : turns)
      for (std::size_t i = 0; i < turn.block->slot_count(); ++i) {
        const std::span<char> slot = turn.block->slot(i);
        turn.room.push_back(asio::buffer(slot.data(), slot.size()));
      }
    for (std::size_t next = 0;; next ^= 1) {
      const auto [ec, n] = co_await local.async_read_some(turns[next].room, kNextStep);
      co_await sent();
      if (done) co_return;
      if (ec == asio::error::eof) co_return finish(std::nullopt);
      if (ec) co_return finish(TunnelError::io("本地连接读取失败: " + ec.message()));
      traffic();
      sending = true;
      channel.async_send_binary_block(turns[next].block, n, asio::bind_executor(local.get_executor(),
          [self = shared_from_this()](Status status) {
            self->sending = false;
            self->send_over.cancel();
            if (!status) self->finish(TunnelError::io(status.error()));
          }));
    }
  }

  // Until the frames on the way have gone out (or the pump has ended).
  asio::awaitable<void> sent() {
    while (sending && !done) co_await send_over.async_wait(kTuple);
  }

  // Messages of the relay: Binary to the local connection, together with the
  // Binary messages already received behind it; Ping (which the client has
  // answered) and Pong count as traffic.
  asio::awaitable<void> down() {
    for (;;) {
      std::optional<Result<ws::WsMessage>> taken = std::exchange(held, std::nullopt);
      if (!taken) taken.emplace(co_await channel.async_read());
      Result<ws::WsMessage>& message = *taken;
      if (done) co_return;
      if (!message) co_return finish(TunnelError::io(message.error()));
      std::string& payload = message.value().payload;
      switch (message.value().kind) {
        case ws::WsMessage::Kind::binary:
          traffic();
          if (gather(std::move(payload)) > 0) {
            const auto [ec, n] = co_await asio::async_write(local, buffers, kNextStep);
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

  // `first` and the Binary messages queued behind it, as `buffers`; their size.
  // A message of another kind that ends the run is held for the next turn.
  std::size_t gather(std::string first) {
    payloads.clear();
    std::size_t gathered = first.size();
    payloads.push_back(std::move(first));
    while (gathered < kLocalWriteSize && !held) {
      auto next = channel.try_read();
      if (!next) break;
      if (!*next || next->value().kind != ws::WsMessage::Kind::binary) {
        held = std::move(next);
      } else {
        gathered += next->value().payload.size();
        payloads.push_back(std::move(next->value().payload));
      }
    }
    buffers.clear();
    for (const std::string& bytes : payloads) buffers.push_back(asio::buffer(bytes));
    return gathered;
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
  asio::steady_timer send_over;  // cancelled when the frames on the way have gone out
  bool sending = false;
  std::chrono::steady_clock::time_point last_traffic = std::chrono::steady_clock::now();
  bool done = false;
  std::optional<TunnelError> result;
  std::optional<Result<ws::WsMessage>> held;  // taken while gathering, not yet handled
  std::vector<std::string> payloads;          // of the next local write
  std::vector<asio::const_buffer> buffers;
};

BytePump::BytePump(tcp::socket local, ws::WsStream channel, Timing timing)
    : state_(std::make_shared<State>(std::move(local), std::move(channel), timing)) {}

BytePump::~BytePump() = default;

asio::awaitable<std::optional<TunnelError>> BytePump::run() {
  const auto state = state_;
  state->traffic();
  co_await (state->up() && state->down() && state->keep_alive());
  co_return state->result;
}

void BytePump::stop() {
  asio::post(state_->local.get_executor(), [state = state_] { state->finish(TunnelError::io("隧道已关闭")); });
}

}  // namespace corvix::tunnel
