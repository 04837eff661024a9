// bridge: 20,000 app_version calls over HTTP keep-alive from 8 client
// connections, against the headless host with the real dispatcher, and with
// the same clients against a bare Beast server that answers the same constant.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "host/serve/serve_host.h"
#include "state/credentials.h"
#include "tests/support/temp_folder.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kCalls = 20'000;
constexpr int kConnections = 8;
constexpr int kRounds = 7;

// The anchor: a keep-alive server on two threads, as the host runs, that
// answers every request with the version text.
class BareServer {
 public:
  BareServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    accept();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~BareServer() {
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket) : stream(std::move(socket)) {}
    void read() {
      request = {};
      http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->answer();
      });
    }
    void answer() {
      response = {http::status::ok, request.version()};
      response.set(http::field::content_type, "application/json");
      response.body() = "\"1.0.415\"";
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->read();
      });
    }
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
      if (!ec) std::make_shared<Session>(std::move(socket))->read();
      accept();
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// Eight kept-alive connections to one server; a round sends kCalls requests
// spread over them, each connection one request after another.
class Clients {
 public:
  Clients(std::uint16_t port, const std::string& token) {
    request_ = {http::verb::post, "/__ipc/app_version", 11};
    request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request_.set(http::field::content_type, "application/json");
    request_.set("x-corvix-token", token);
    request_.body() = "{}";
    request_.prepare_payload();
    for (int i = 0; i < kConnections; ++i) {
      streams_.push_back(std::make_unique<beast::tcp_stream>(io_));
      streams_.back()->connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }
  }

  // Appends each call's latency in milliseconds to `latencies`.
  void round(std::vector<double>& latencies) {
    std::vector<std::thread> threads;
    std::vector<std::vector<double>> measured(kConnections);
    for (int c = 0; c < kConnections; ++c) {
      threads.emplace_back([this, c, &measured] {
        beast::tcp_stream& stream = *streams_[c];
        beast::flat_buffer buffer;
        for (int i = c; i < kCalls; i += kConnections) {
          const auto start = std::chrono::steady_clock::now();
          http::write(stream, request_);
          http::response<http::string_body> response;
          http::read(stream, buffer, response);
          const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
          if (response.result() != http::status::ok || response.body() != "\"1.0.415\"") {
            std::fprintf(stderr, "bridge: unexpected answer %d %s\n", response.result_int(), response.body().c_str());
            std::exit(1);
          }
          measured[c].push_back(took.count());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& part : measured) latencies.insert(latencies.end(), part.begin(), part.end());
  }

 private:
  asio::io_context io_;
  std::vector<std::unique_ptr<beast::tcp_stream>> streams_;
  http::request<http::string_body> request_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  const zembrik::testing::TempFolder scratch;
  const std::filesystem::path& home = scratch.path();
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  corvix::store::use_credential_store(nullptr);

  corvix::bench::Figures figures{};
  std::vector<double> latencies;
  {
    corvix::App app;
    corvix::bridge::Dispatcher dispatcher(app, corvix::all_commands());
    corvix::host::ServeHost host(app.events(), corvix::bridge::builtin_assets(),
                                 [&](corvix::bridge::Call call) { dispatcher.dispatch(std::move(call)); });
    if (const auto started = host.start(); !started) {
      std::fprintf(stderr, "bridge: %s\n", started.error().c_str());
      return 1;
    }
    BareServer bare;
    Clients ours(host.port(), host.token());
    Clients anchor(bare.port(), host.token());
    std::vector<double> anchor_latencies;
    figures = corvix::bench::compare([&] { ours.round(latencies); }, [&] { anchor.round(anchor_latencies); },
                                     kRounds, 1);
  }
  std::printf("%d calls over %d connections, median of %d rounds: ours %.1f ms, anchor %.1f ms\n", kCalls,
              kConnections, kRounds, figures.ours_ms, figures.anchor_ms);
  std::printf("ours per call: median %.3f ms, p99 %.3f ms (%zu calls)\n", percentile(latencies, 0.5),
              percentile(latencies, 0.99), latencies.size());
  corvix::bench::report("bridge", figures);
  return 0;
}
