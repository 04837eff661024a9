// What the viewer's clip and file channels need of a relay connection: an
// already-opened connection (its first line sent) that receives WebSocket
// messages and sends binary ones, and a way to open a fresh one. The session
// runner owns the opening (URL, room, ticket, the first line); the channels
// own what travels over the connection and when to reconnect.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string_view>

#include "core/base.h"
#include "net/ws/frame.h"
#include "net/ws/stream.h"

namespace corvix::viewer::files {

class ChannelTransport {
 public:
  virtual ~ChannelTransport() = default;
  // The next message, or the error that ended the connection. A receive
  // raced against other waits and abandoned loses no message (the caller
  // runs on a strand or a one-thread context).
  virtual boost::asio::awaitable<Result<ws::WsMessage>> receive() = 0;
  // One binary message.
  virtual boost::asio::awaitable<Status> send_binary(std::string_view payload) = 0;
};

// Opens a fresh connection of the channel; the error text when it could not.
using ChannelOpener = std::function<boost::asio::awaitable<Result<std::unique_ptr<ChannelTransport>>>()>;
// Whether the session has been told to stop; looked at once every turn.
using StopCheck = std::function<bool()>;

// A WebSocket connection of our client as a channel transport (its reader
// answers Pings itself).
class WsChannelTransport final : public ChannelTransport {
 public:
  explicit WsChannelTransport(ws::WsStream stream) : stream_(std::move(stream)) {}
  boost::asio::awaitable<Result<ws::WsMessage>> receive() override { return ws::ws_read_message(stream_); }
  boost::asio::awaitable<Status> send_binary(std::string_view payload) override {
    return ws::ws_send_binary(stream_, payload);
  }

 private:
  ws::WsStream stream_;
};

}  // namespace corvix::viewer::files
