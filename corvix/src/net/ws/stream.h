// One open WebSocket connection of the client (RFC 6455), and how it is opened.
//
// Each connection has one reader of its own, started by ws_connect, that owns
// the socket's reads and the assembly of fragments: it answers every Ping with
// a Pong of the same payload, answers a Close once with the Close of the same
// status, and queues whole messages (at most 8 MiB of them; then it stops
// reading until the queue drains). async_read takes the next one from that
// queue, so a read that is abandoned loses nothing: a message is taken only
// by a read that completes, and the socket read, the TLS stream and any
// unfinished message stay with the reader.
//
// Racing a read (`ws.async_read() || timer.async_wait(use_awaitable)`) is safe
// when the racing task runs on a strand or on a one-thread context, as any
// task with more than one operation in flight should: a read whose
// cancellation arrives before its completion has run leaves its message queued.
//
// Sends from any number of tasks are written one after the other, each frame
// whole. A send whose wait is abandoned before its frame went out is dropped;
// one already on the wire is finished in the background.
//
// Dropping the WsStream closes the connection at once, without a Close frame.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/ws/base_url.h"
#include "net/ws/frame.h"
#include "net/ws/handshake.h"

namespace corvix::ws {

namespace detail {
class Connection;
}

// The error text of a read or send whose wait was abandoned.
inline constexpr std::string_view kAbandoned = "等待已被放弃";

class WsStream {
 public:
  using ReadHandler = boost::asio::any_completion_handler<void(Result<WsMessage>)>;
  using SendHandler = boost::asio::any_completion_handler<void(Status)>;
  using DefaultToken = boost::asio::use_awaitable_t<>;

  explicit WsStream(std::shared_ptr<detail::Connection> connection);
  WsStream(WsStream&&) noexcept;
  WsStream& operator=(WsStream&&) noexcept;
  ~WsStream();

  // The next message, or the error that ended the connection (given to every
  // later read too, once the messages received before it are taken).
  template <class Token = DefaultToken>
  auto async_read(Token&& token = {}) {
    return boost::asio::async_initiate<Token, void(Result<WsMessage>)>(
        [](auto handler, std::shared_ptr<detail::Connection> connection) {
          boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler, executor_of(*connection));
          start_read(std::move(connection), std::move(executor), ReadHandler(std::move(handler)));
        },
        token, connection_);
  }
  // The next message when one is queued, without waiting.
  std::optional<Result<WsMessage>> try_read();

  // One final masked frame with a fresh mask key: opcode 1 text, 2 binary,
  // 9 Ping, 10 Pong. Fails with "写入失败: " and the reason.
  template <class Token = DefaultToken>
  auto async_send(Opcode opcode, std::string_view payload, Token&& token = {}) {
    return async_send_frame(encode(opcode, payload), nullptr, false, std::forward<Token>(token));
  }
  template <class Token = DefaultToken>
  auto async_send_binary(std::string_view payload, Token&& token = {}) {
    return async_send(Opcode::binary, payload, std::forward<Token>(token));
  }
  // The first `size` bytes of the block's slots as its consecutive final
  // Binary frames, each with its own mask key, sent as one: in one write, with
  // nothing of other sends between them. The frames are built in place; the
  // block is not touched by the stream once the send has completed, and must
  // not be by the caller before.
  template <class Token = DefaultToken>
  auto async_send_binary_block(std::shared_ptr<FrameBlock> block, std::size_t size, Token&& token = {}) {
    seal(*block, Opcode::binary, size);
    return async_send_frame({}, std::move(block), false, std::forward<Token>(token));
  }
  // Starts the closing handshake with a status code and a reason (at most 123
  // bytes); later sends fail. The reader goes on until the server's Close and
  // the end of the stream.
  template <class Token = DefaultToken>
  auto async_close(std::uint16_t code, std::string_view reason, Token&& token = {}) {
    return async_send_frame(encode_close(code, reason), nullptr, true, std::forward<Token>(token));
  }

  // Closes the connection now, without a Close frame: pending and later
  // reads and sends fail. For an owner that ends a stream that other tasks
  // are still waiting on.
  void close();

  boost::asio::any_io_executor get_executor() const;

 private:
  // One frame's bytes, or a sealed block's.
  template <class Token>
  auto async_send_frame(std::string frame, std::shared_ptr<const FrameBlock> block, bool closing, Token&& token) {
    return boost::asio::async_initiate<Token, void(Status)>(
        [](auto handler, std::shared_ptr<detail::Connection> connection, std::string bytes,
           std::shared_ptr<const FrameBlock> frames, bool last) {
          boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler, executor_of(*connection));
          start_send(std::move(connection), std::move(bytes), std::move(frames), last, std::move(executor),
                     SendHandler(std::move(handler)));
        },
        token, connection_, std::move(frame), std::move(block), closing);
  }
  static std::string encode(Opcode opcode, std::string_view payload);
  static void seal(FrameBlock& block, Opcode opcode, std::size_t size);
  static std::string encode_close(std::uint16_t code, std::string_view reason);
  // Completions run on the caller's executor (the handler's own, else the
  // connection's strand), never inside the call that starts the operation.
  static boost::asio::any_io_executor executor_of(const detail::Connection& connection);
  static void start_read(std::shared_ptr<detail::Connection> connection, boost::asio::any_io_executor executor,
                         ReadHandler handler);
  static void start_send(std::shared_ptr<detail::Connection> connection, std::string frame,
                         std::shared_ptr<const FrameBlock> block, bool closing, boost::asio::any_io_executor executor,
                         SendHandler handler);

  std::shared_ptr<detail::Connection> connection_;
};

// Resolves and connects (TCP, then TLS for a TLS base), sends the upgrade
// request for the base path followed by `path`, and checks the answer. No time
// limit of its own: a caller that needs one races it against a timer, and an
// abandoned attempt releases everything it built. Fails with one message text.
boost::asio::awaitable<Result<WsStream>> ws_connect(BaseUrl base, std::string path, HeaderList headers = {});

// The same as the stream's members, for callers that name operations.
boost::asio::awaitable<Result<WsMessage>> ws_read_message(WsStream& stream);
boost::asio::awaitable<Status> ws_send_frame(WsStream& stream, Opcode opcode, std::string_view payload);
boost::asio::awaitable<Status> ws_send_binary(WsStream& stream, std::string_view payload);

}  // namespace corvix::ws
