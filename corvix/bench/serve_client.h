// A client of the headless host for benchmarks: commands over HTTP and the
// events WebSocket, both with the launch token. Every wait has a time limit;
// past it the benchmark says why it cannot measure and exits with status 1.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench_timing.h"
#include "net/run_within.h"

namespace corvix::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using net::run_within;

// Any one command answers within kCallLimit (an SSH tab's connect among them).
inline constexpr auto kCallLimit = 60s;
// The event stream is never silent this long while a benchmark waits on it.
inline constexpr auto kEventGap = 60s;

class Bridge {
 public:
  Bridge(std::string bench, std::uint16_t port, std::string token)
      : bench_(std::move(bench)), port_(port), token_(std::move(token)) {}

  std::string call(const std::string& name, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::string_body> request(http::verb::post, "/__ipc/" + name, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    request.set("x-corvix-token", token_);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
    const auto left = [&] { return deadline - std::chrono::steady_clock::now(); };
    const tcp::endpoint server(asio::ip::address_v4::loopback(), port_);
    beast::error_code ec = run_within(io, stream, left(), [&](auto done) { stream.async_connect(server, done); });
    if (!ec) ec = run_within(io, stream, left(), [&](auto done) { http::async_write(stream, request, done); });
    if (!ec) ec = run_within(io, stream, left(), [&](auto done) { http::async_read(stream, buffer, response, done); });
    if (ec) fail(bench_, name + " got no answer within " + std::to_string(kCallLimit.count()) + " s: " + ec.message());
    return response.body();
  }

 private:
  std::string bench_;
  std::uint16_t port_;
  std::string token_;
};

class Events {
 public:
  Events(std::string bench, std::uint16_t port, const std::string& token) : bench_(std::move(bench)) {
    const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    beast::error_code ec =
        run_within(io_, ws_, kCallLimit, [&](auto done) { ws_.next_layer().async_connect(server, done); });
    if (!ec)
      ec = run_within(io_, ws_, kCallLimit,
                      [&](auto done) { ws_.async_handshake("127.0.0.1:" + std::to_string(port), "/__events", done); });
    if (!ec) ec = send(token);
    if (ec) fail(bench_, "cannot open the event stream: " + ec.message());
  }

  // The next message: an event's envelope as JSON text, or a terminal output
  // frame, which is acknowledged at once so flow control never holds the terminal.
  std::string_view next() {
    buffer_.consume(buffer_.size());
    if (const auto ec = run_within(io_, ws_, kEventGap, [&](auto done) { ws_.async_read(buffer_, done); }))
      fail(bench_, "no event for " + std::to_string(kEventGap.count()) + " s: " + ec.message());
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

  // Reads events until the first output of `tab_id`, within `limit`.
  void until_output_of(std::string_view tab_id, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!is_output_of(next(), tab_id))
      if (std::chrono::steady_clock::now() > deadline) fail(bench_, "no output of " + std::string(tab_id) + " in time");
  }

  // Reads events until one carries the mark, within `limit`; the bytes received.
  std::size_t until(const std::string& mark, std::chrono::steady_clock::duration limit = 10min) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t bytes = 0;
    std::string tail;
    for (;;) {
      const std::string_view text = next();
      bytes += text.size();
      const std::string joined = tail + std::string(text.substr(0, std::min<std::size_t>(text.size(), 64)));
      if (joined.find(mark) != std::string::npos || text.find(mark) != std::string_view::npos) return bytes;
      tail = std::string(text.substr(text.size() > 64 ? text.size() - 64 : 0));
      if (std::chrono::steady_clock::now() > deadline) fail(bench_, "the mark " + mark + " did not come in time");
    }
  }

 private:
  beast::error_code send(const std::string& message) {
    ws_.text(true);
    return run_within(io_, ws_, kCallLimit, [&](auto done) { ws_.async_write(asio::buffer(message), done); });
  }

  // Acknowledges the frame's text in bytes, never fewer than the page's
  // UTF-16 units; more than was sent counts as all of it.
  void acknowledge(std::string_view frame) {
    const auto tab = frame_tab(frame);
    if (!tab) return;
    const std::string id(*tab);  // bench ids need no JSON escaping
    const std::size_t chars = frame.size() - 3 - id.size();
    const std::string note =
        R"({"command":"terminal_ack","payload":{"tabId":")" + id + R"(","chars":)" + std::to_string(chars) + "}}";
    if (const auto ec = send(note)) fail(bench_, "cannot acknowledge output: " + ec.message());
  }

  // The tab id of an output frame: a kind byte, the id's length (two bytes,
  // little end first), the id, then the text.
  static std::optional<std::string_view> frame_tab(std::string_view frame) {
    if (frame.size() < 3) return std::nullopt;
    const std::size_t id_length = static_cast<unsigned char>(frame[1]) | static_cast<unsigned char>(frame[2]) << 8;
    if (frame.size() < 3 + id_length) return std::nullopt;
    return frame.substr(3, id_length);
  }

  std::string bench_;
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
};

}  // namespace corvix::bench
