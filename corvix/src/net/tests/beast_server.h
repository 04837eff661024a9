// A Boost.Beast WebSocket server on 127.0.0.1 for the client's tests, one
// thread per connection. Targets: "/echo" (every message back as it came),
// "/fragments?n=N" (N text messages, each in three fragments with pauses of
// up to 0.6 ms between them, each after the client's message asking for it but
// the first), "/ping" (a Ping, then the Pong's payload back
// after the client's next message) and "/close" (closes with 1001).
#pragma once

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ws_test_support.h"

namespace corvix::ws::testing {

class BeastServer {
 public:
  BeastServer() {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~BeastServer() {
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : sessions_) t.join();
  }

  std::uint16_t port() const { return port_; }
  // The status code of the Close that answered the server's Close on "/close".
  int answered_close_code() const { return answered_close_.load(); }

 private:
  void accept_loop() {
    while (!stopping_) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      std::lock_guard lock(mutex_);
      open_.push_back(socket.native_handle());
      sessions_.emplace_back([this, s = std::move(socket)]() mutable { session(std::move(s)); });
    }
  }

  void session(boost::asio::ip::tcp::socket socket) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    try {
      // Each fragment leaves as written: with the client asking for every
      // message, Nagle would hold a message's last fragment for the client's
      // delayed ACK.
      socket.set_option(boost::asio::ip::tcp::no_delay(true));
      beast::flat_buffer buffer;
      beast::http::request<beast::http::string_body> request;
      beast::http::read(socket, buffer, request);
      websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
      ws.read_message_max(16 * 1024 * 1024);
      ws.accept(request);
      const std::string target(request.target());
      if (target == "/echo") {
        for (;;) {
          beast::flat_buffer message;
          ws.read(message);
          ws.text(ws.got_text());
          ws.write(message.data());
        }
      } else if (target.rfind("/fragments?n=", 0) == 0) {
        const int count = std::stoi(target.substr(13));
        unsigned seed = 12345;
        auto pause = [&seed] {
          seed = seed * 1103515245 + 12345;
          std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 600));
        };
        for (int i = 0; i < count; ++i) {
          if (i > 0) {
            beast::flat_buffer asked;
            ws.read(asked);
          }
          const std::string text = fragment_message(i);
          const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
          ws.text(true);
          ws.write_some(false, boost::asio::buffer(text.data(), a));
          pause();
          ws.write_some(false, boost::asio::buffer(text.data() + a, b - a));
          pause();
          ws.write_some(true, boost::asio::buffer(text.data() + b, text.size() - b));
        }
        beast::flat_buffer rest;
        ws.read(rest);  // until the client goes
      } else if (target == "/ping") {
        std::string pong;
        ws.control_callback([&pong](websocket::frame_type kind, beast::string_view payload) {
          if (kind == websocket::frame_type::pong) pong = std::string(payload);
        });
        ws.ping("beast-ping");
        beast::flat_buffer next;
        ws.read(next);
        ws.text(true);
        ws.write(boost::asio::buffer("pong:" + pong));
        ws.read(next);
      } else if (target == "/close") {
        ws.close(websocket::close_reason(websocket::close_code::going_away, "going away"));
        answered_close_ = ws.reason().code;
      }
    } catch (const std::exception&) {
      // The client went away.
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_close_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> sessions_;
};

}  // namespace corvix::ws::testing
