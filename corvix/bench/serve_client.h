// A client of the headless host for benchmarks: commands over HTTP and the
// events WebSocket, both with the launch token.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class Bridge {
 public:
  Bridge(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  std::string call(const std::string& name, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    http::request<http::string_body> request(http::verb::post, "/__ipc/" + name, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    request.set("x-corvix-token", token_);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.body();
  }

 private:
  std::uint16_t port_;
  std::string token_;
};

class Events {
 public:
  Events(std::uint16_t port, const std::string& token) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/__events");
    ws_.write(asio::buffer(token));
  }

  // The next message: an event's envelope as JSON text, or a terminal output
  // frame, which is acknowledged at once so flow control never holds the terminal.
  std::string_view next() {
    buffer_.consume(buffer_.size());
    ws_.read(buffer_);
    const auto data = buffer_.cdata();
    const std::string_view message(static_cast<const char*>(data.data()), data.size());
    if (ws_.got_binary()) acknowledge(message);
    return message;
  }

  // Whether `message`, the last one read, is a terminal output frame of `tab_id`.
  bool is_output_of(std::string_view message, std::string_view tab_id) {
    const auto tab = ws_.got_binary() ? frame_tab(message) : std::nullopt;
    return tab && *tab == tab_id;
  }

  // Reads events until one carries the mark; the bytes received.
  std::size_t until(const std::string& mark) {
    std::size_t bytes = 0;
    std::string tail;
    for (;;) {
      const std::string_view text = next();
      bytes += text.size();
      const std::string joined = tail + std::string(text.substr(0, std::min<std::size_t>(text.size(), 64)));
      if (joined.find(mark) != std::string::npos || text.find(mark) != std::string_view::npos) return bytes;
      tail = std::string(text.substr(text.size() > 64 ? text.size() - 64 : 0));
    }
  }

 private:
  // Acknowledges the frame's text in bytes, never fewer than the page's
  // UTF-16 units; more than was sent counts as all of it.
  void acknowledge(std::string_view frame) {
    const auto tab = frame_tab(frame);
    if (!tab) return;
    const std::string id(*tab);  // bench ids need no JSON escaping
    const std::size_t chars = frame.size() - 3 - id.size();
    const std::string note =
        R"({"command":"terminal_ack","payload":{"tabId":")" + id + R"(","chars":)" + std::to_string(chars) + "}}";
    ws_.text(true);
    ws_.write(asio::buffer(note));
  }

  // The tab id of an output frame: a kind byte, the id's length (two bytes,
  // little end first), the id, then the text.
  static std::optional<std::string_view> frame_tab(std::string_view frame) {
    if (frame.size() < 3) return std::nullopt;
    const std::size_t id_length = static_cast<unsigned char>(frame[1]) | static_cast<unsigned char>(frame[2]) << 8;
    if (frame.size() < 3 + id_length) return std::nullopt;
    return frame.substr(3, id_length);
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
};

}  // namespace corvix::bench
