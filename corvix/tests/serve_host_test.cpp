// The headless host against real loopback clients: the token, Host and Origin
// checks, the limits, keep-alive, answers from other threads, the event
// socket, and the real dispatcher behind it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "host/serve/serve_host.h"
#include "net/run_within.h"
#include "core/data_dir.h"
#include "state/credentials.h"
#include "store_fixture.h"
#include "tests/support/eventually.h"

namespace corvix {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using bridge::Answer;
using bridge::Call;
using bridge::Json;
using bridge::Outcome;
using host::ServeHost;
using host::ServeOptions;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr auto kDeadline = 10s;  // for any one client operation

// Runs one asynchronous operation on `io` until it completes or the deadline
// passes; then the socket is closed and the operation reports a timeout.
template <class Stream, class Start>
beast::error_code drive(asio::io_context& io, Stream& stream, Start start) {
  return net::run_within(io, stream, kDeadline, std::move(start));
}

std::string host_of(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// One keep-alive HTTP connection.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    EXPECT_FALSE(drive(io_, stream_, [&](auto done) { stream_.async_connect(server, done); }));
  }

  // The response, or status 0 when the exchange failed.
  Response exchange(const Request& request) {
    Response response;
    response.result(0);
    if (drive(io_, stream_, [&](auto done) { http::async_write(stream_, request, done); })) return response;
    if (drive(io_, stream_, [&](auto done) { http::async_read(stream_, buffer_, response, done); }))
      response.result(0);
    return response;
  }

 private:
  asio::io_context io_;
  beast::tcp_stream stream_{io_};
  beast::flat_buffer buffer_;
};

Request request(http::verb verb, std::string_view target, std::uint16_t port, std::string body = {}) {
  Request r(verb, target, 11);
  r.set(http::field::host, host_of(port));
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

Request command(std::string_view name, const std::string& token, std::uint16_t port, std::string body = {}) {
  Request r = request(http::verb::post, "/__ipc/" + std::string(name), port, std::move(body));
  r.set("x-corvix-token", token);
  r.set(http::field::content_type, "application/json");
  return r;
}

// One client of /__events.
class EventClient {
 public:
  // Small receive buffer: a reader that stops reading falls behind soon.
  explicit EventClient(std::size_t receive_buffer = 0) {
    if (receive_buffer) {
      ws_.next_layer().socket().open(tcp::v4());
      ws_.next_layer().socket().set_option(asio::socket_base::receive_buffer_size(static_cast<int>(receive_buffer)));
    }
  }

  // The upgrade; on refusal `refusal` holds the server's response.
  beast::error_code open(std::uint16_t port, const std::string& host, std::optional<std::string> origin = {},
                         websocket::response_type* refusal = nullptr) {
    const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    if (auto ec = drive(io_, ws_, [&](auto done) { ws_.next_layer().async_connect(server, done); })) return ec;
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      if (origin) r.set(http::field::origin, *origin);
    }));
    websocket::response_type response;
    const auto ec = drive(io_, ws_, [&](auto done) { ws_.async_handshake(response, host, "/__events", done); });
    if (refusal) *refusal = response;
    return ec;
  }

  beast::error_code send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    return drive(io_, ws_, [&](auto done) { ws_.async_write(asio::buffer(text), done); });
  }

  // The next message; none once the connection has ended (see error()).
  std::optional<std::string> next() {
    if ((error_ = drive(io_, ws_, [&](auto done) { ws_.async_read(buffer_, done); }))) return std::nullopt;
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    return text;
  }

  beast::error_code error() const { return error_; }
  websocket::close_reason reason() const { return ws_.reason(); }
  bool got_binary() const { return ws_.got_binary(); }

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  beast::error_code error_;
};

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class ServeHostTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override {
    host_.reset();
    release();
    std::lock_guard lock(mutex_);
    for (auto& answerer : answerers_) answerer.join();
  }

  void start(ServeOptions options) {
    host_.reset();
    host_.emplace(hub_, bridge::builtin_assets(), [this](Call call) { handle(std::move(call)); }, options);
    ASSERT_TRUE(host_->start());
  }

  // echo: the JSON payload; raw: the bytes in hex and the headers as received;
  // slow: answers "late" from another thread once released.
  void handle(Call call) {
    ++calls_;
    if (call.command == "echo") {
      const Json* json = std::get_if<Json>(&call.payload);
      return call.reply({Outcome::ok, json ? json->dump() : "\"raw\""});
    }
    if (call.command == "raw") {
      const auto* raw = std::get_if<bridge::RawBytes>(&call.payload);
      if (!raw) return call.reply({Outcome::bad_arguments, "\"not raw\""});
      Json headers = Json::array();
      for (const auto& h : call.headers) headers.push_back({h.name, h.value});
      return call.reply({Outcome::ok, Json{{"hex", hex_of(raw->bytes)}, {"headers", headers}}.dump()});
    }
    if (call.command == "slow") {
      std::lock_guard lock(mutex_);
      answerers_.emplace_back([released = released_, reply = std::move(call.reply)] {
        released.wait_for(kDeadline);
        reply({Outcome::ok, "\"late\""});
      });
      return;
    }
    if (call.command == "terminal_ack") {
      {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::get<Json>(call.payload));
      }
      return call.reply({Outcome::ok, "null"});
    }
    call.reply({Outcome::not_found, Json("no command " + call.command).dump()});
  }
  std::vector<Json> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

  void release() {
    std::call_once(released_once_, [this] { release_.set_value(); });
  }

  std::uint16_t port() const { return host_->port(); }
  const std::string& token() const { return host_->token(); }
  Request call(std::string_view name, std::string body = {}) const { return command(name, token(), port(), std::move(body)); }

  // Emits probes until the client sees one: from then on it is subscribed.
  void await_subscription(EventClient& client) {
    std::atomic<bool> seen = false;
    std::thread prober([&] {
      for (int i = 0; i < 500 && !seen; ++i) {
        hub_.emit("probe", Json::object());
        std::this_thread::sleep_for(10ms);
      }
    });
    const auto first = client.next();
    seen = true;
    prober.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(Json::parse(*first)["event"], "probe");
    // A probe the prober sent before it saw `seen` is read off here.
    hub_.emit("probed", Json::object());
    for (int reads = 0; reads < 600; ++reads) {
      const auto late = client.next();
      ASSERT_TRUE(late);
      if (Json::parse(*late)["event"] == "probed") return;
    }
    FAIL() << "the end of the probes never came";
  }

  // The payloads of the next `count` "seq" events, probes skipped.
  std::vector<int> read_seq(EventClient& client, int count) {
    std::vector<int> got;
    for (int reads = 0; reads < count + 600 && static_cast<int>(got.size()) < count; ++reads) {
      const auto message = client.next();
      if (!message) break;
      const Json event = Json::parse(*message);
      if (event["event"] == "seq") got.push_back(event["payload"]["n"]);
    }
    return got;
  }

  bridge::EventHub hub_;
  std::atomic<int> calls_ = 0;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::once_flag released_once_;
  std::mutex mutex_;
  std::vector<std::thread> answerers_;
  std::vector<Json> notes_;
  std::optional<ServeHost> host_;
};

TEST_F(ServeHostTest, CommandsNeedTheExactToken) {
  struct Row {
    const char* what;
    std::optional<std::string> token;
    int status;
  };
  const std::string right = token();
  std::string flipped = right;
  flipped[63] = flipped[63] == '0' ? '1' : '0';
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Row rows[] = {
      {"missing", std::nullopt, 401},
      {"empty", "", 401},
      {"last digit wrong", flipped, 401},
      {"a prefix", right.substr(0, 32), 401},
      {"one digit more", right + "0", 401},
      {"upper case", upper, 401},
      {"right", right, 200},
  };
  for (const Row& row : rows) {
    Request r = call("echo", "{\"a\":1}");
    if (row.token) {
      r.set("x-corvix-token", *row.token);
    } else {
      r.erase("x-corvix-token");
    }
    const int before = calls_;
    const Response response = Client(port()).exchange(r);
    EXPECT_EQ(response.result_int(), row.status) << row.what;
    EXPECT_EQ(calls_ - before, row.status == 200 ? 1 : 0) << row.what;
    if (row.status == 401) {
      EXPECT_TRUE(Json::parse(response.body()).is_string()) << row.what;
      EXPECT_EQ(response.body().find(right), std::string::npos);
    }
  }
}

TEST_F(ServeHostTest, HostAndOriginMustNameThisHost) {
  const std::string p = std::to_string(port());
  struct Row {
    std::string host;
    std::optional<std::string> origin;
    bool allowed;
  };
  const Row rows[] = {
      {"127.0.0.1:" + p, std::nullopt, true},
      {"localhost:" + p, std::nullopt, true},
      {"127.0.0.1:" + p, "http://127.0.0.1:" + p, true},
      {"localhost:" + p, "http://localhost:" + p, true},
      {"127.0.0.1:" + p, "http://localhost:" + p, true},
      {"127.0.0.1:" + p, "http://evil.example", false},
      {"127.0.0.1:" + p, "http://127.0.0.1:" + p + ".evil.example", false},
      {"127.0.0.1:" + p, "https://127.0.0.1:" + p, false},
      {"127.0.0.1:" + p, "http://127.0.0.1:" + p + "/", false},
      {"127.0.0.1:" + p, "null", false},
      {"evil.example:" + p, std::nullopt, false},  // a rebound name
      {"127.0.0.1", std::nullopt, false},
      {"127.0.0.1:" + std::to_string(port() + 1), std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Row& row : rows) {
    const std::string what = row.host + " / " + row.origin.value_or("(no origin)");
    for (Request r : {request(http::verb::get, "/", port()), call("echo")}) {
      if (row.host.empty()) {
        r.erase(http::field::host);
      } else {
        r.set(http::field::host, row.host);
      }
      if (row.origin) r.set(http::field::origin, *row.origin);
      const Response response = Client(port()).exchange(r);
      EXPECT_EQ(response.result_int(), row.allowed ? 200 : 403) << what << " " << r.target();
    }
    if (row.host.empty()) continue;  // a WebSocket client always sends Host
    EventClient events;
    websocket::response_type refusal;
    const auto ec = events.open(port(), row.host, row.origin, &refusal);
    EXPECT_EQ(!ec, row.allowed) << what << " upgrade: " << ec.message();
    if (!row.allowed) {
      EXPECT_EQ(refusal.result_int(), 403) << what;
    }
  }
}

TEST_F(ServeHostTest, ServesAssetsWithPolicyAndWithoutToken) {
  const auto* index = bridge::builtin_assets().find("/");
  ASSERT_NE(index, nullptr);
  Client client(port());
  for (const char* target : {"/", "/index.html", "/index.html?v=2"}) {
    const Response response = client.exchange(request(http::verb::get, target, port()));
    EXPECT_EQ(response.result_int(), 200) << target;
    EXPECT_EQ(response.body(), index->bytes) << target;
    EXPECT_EQ(response[http::field::content_type], index->content_type) << target;
    EXPECT_EQ(response["Content-Security-Policy"], bridge::content_security_policy()) << target;
    EXPECT_EQ(response[http::field::cache_control], "no-cache") << target;
  }
  const Response missing = client.exchange(request(http::verb::get, "/missing.js", port()));
  EXPECT_EQ(missing.result_int(), 404);
  EXPECT_TRUE(Json::parse(missing.body()).is_string());
}

TEST_F(ServeHostTest, RoutesByMethodAndPath) {
  struct Row {
    http::verb verb;
    const char* target;
    int status;
  };
  const Row rows[] = {
      {http::verb::post, "/__ipc/echo", 200},    {http::verb::post, "/__ipc/echo?x=1", 200},
      {http::verb::post, "/__ipc/nothing", 404}, {http::verb::post, "/__ipc/", 404},
      {http::verb::get, "/__ipc/echo", 405},     {http::verb::put, "/__ipc/echo", 405},
      {http::verb::post, "/", 405},              {http::verb::delete_, "/index.html", 405},
      {http::verb::get, "/__events", 404},       {http::verb::get, "/__ipc", 404},
  };
  Client client(port());
  for (const Row& row : rows) {
    Request r = call("echo");
    r.method(row.verb);
    r.target(row.target);
    EXPECT_EQ(client.exchange(r).result_int(), row.status) << r.method_string() << " " << row.target;
  }
}

TEST_F(ServeHostTest, BodiesOverTheLimitAre413) {
  ServeOptions options;
  options.max_body = 1024;
  start(options);
  struct Row {
    std::size_t size;
    bool chunked;
    int status;
  };
  const Row rows[] = {{1024, false, 200}, {1025, false, 413}, {1024, true, 200}, {1025, true, 413}, {1 << 20, false, 413}};
  for (const Row& row : rows) {
    Request r = call("echo", "\"" + std::string(row.size - 2, 'a') + "\"");
    if (row.chunked) r.chunked(true);  // drops the Content-Length
    const int before = calls_;
    const Response response = Client(port()).exchange(r);
    EXPECT_EQ(response.result_int(), row.status) << row.size << (row.chunked ? " chunked" : "");
    EXPECT_EQ(calls_ - before, row.status == 200 ? 1 : 0);
  }
}

// A request answered before its body was read: the connection is read off for
// a moment after the answer, then closed however long the client goes on sending.
TEST_F(ServeHostTest, AnUnreadBodyIsReadOffForAMomentThenTheConnectionCloses) {
  ServeOptions options;
  options.max_body = 1024;
  start(options);
  asio::io_context io;
  beast::tcp_stream stream(io);
  const tcp::endpoint server(asio::ip::address_v4::loopback(), port());
  ASSERT_FALSE(drive(io, stream, [&](auto done) { stream.async_connect(server, done); }));
  const std::string head = "POST /__ipc/echo HTTP/1.1\r\nHost: " + host_of(port()) + "\r\nx-corvix-token: " + token() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n";
  ASSERT_FALSE(drive(io, stream, [&](auto done) { asio::async_write(stream, asio::buffer(head), done); }));
  beast::flat_buffer buffer;
  Response response;
  ASSERT_FALSE(drive(io, stream, [&](auto done) { http::async_read(stream, buffer, response, done); }));
  EXPECT_EQ(response.result_int(), 413);
  const auto answered = std::chrono::steady_clock::now();

  stream.socket().non_blocking(true);
  const std::string piece(512, ' ');
  beast::error_code failure;
  EXPECT_TRUE(zembrik::testing::eventually(
      [&] {
        stream.socket().write_some(asio::buffer(piece), failure);
        return failure && failure != asio::error::would_block;
      },
      kDeadline))
      << "the connection stayed open";
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 1s) << "closed at once: " << failure.message();
  EXPECT_EQ(calls_, 0);
}

TEST_F(ServeHostTest, UnparsableJsonIs400WithoutCallingAndTheConnectionLives) {
  Client client(port());
  for (const char* body : {"{", "nope", "[1,]", "{\"a\":1} {}"}) {
    const Response response = client.exchange(call("echo", body));
    EXPECT_EQ(response.result_int(), 400) << body;
    EXPECT_TRUE(Json::parse(response.body()).is_string()) << body;
  }
  EXPECT_EQ(calls_, 0);
  const Response empty = client.exchange(call("echo"));
  EXPECT_EQ(empty.result_int(), 200);
  EXPECT_EQ(empty.body(), "{}");
  EXPECT_EQ(empty[http::field::content_type], "application/json");
}

TEST_F(ServeHostTest, RawBodiesAndHeadersArriveUnchanged) {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  Request r = call("raw", bytes);
  r.set(http::field::content_type, "application/octet-stream; charset=binary");
  r.set("X-Mixed-Case", "Value, with \"quotes\"; and=more");
  const Response response = Client(port()).exchange(r);
  ASSERT_EQ(response.result_int(), 200) << response.body();
  const Json answer = Json::parse(response.body());
  EXPECT_EQ(answer["hex"], hex_of(bytes));
  const Json& headers = answer["headers"];
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json{"X-Mixed-Case", "Value, with \"quotes\"; and=more"}),
            headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json{"Content-Type", "application/octet-stream; charset=binary"}),
            headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json{"Host", host_of(port())}), headers.end());
}

TEST_F(ServeHostTest, KeepAliveServesAHundredRequestsOnOneConnection) {
  Client client(port());
  for (int i = 0; i < 100; ++i) {
    const Json body{{"i", i}};
    const Response response = client.exchange(call("echo", body.dump()));
    ASSERT_EQ(response.result_int(), 200) << i;
    ASSERT_EQ(Json::parse(response.body()), body);
    ASSERT_TRUE(response.keep_alive());
  }
}

TEST_F(ServeHostTest, AnAnswerFromAnotherThreadArrivesAndStallsNoOne) {
  Client slow(port());
  std::future<Response> late = std::async(std::launch::async, [&] { return slow.exchange(call("slow")); });
  zembrik::testing::eventually([&] { return calls_ != 0; }, 1s);
  ASSERT_EQ(calls_, 1);
  // While that call is out, another connection is served.
  EXPECT_EQ(Client(port()).exchange(call("echo", "[1]")).body(), "[1]");
  EXPECT_EQ(late.wait_for(0s), std::future_status::timeout);
  release();
  const Response response = late.get();
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response.body(), "\"late\"");
}

TEST_F(ServeHostTest, AnAnswerAfterStopIsDropped) {
  Client slow(port());
  std::future<Response> late = std::async(std::launch::async, [&] { return slow.exchange(call("slow")); });
  zembrik::testing::eventually([&] { return calls_ != 0; }, 1s);
  ASSERT_EQ(calls_, 1);
  host_->stop();
  release();
  EXPECT_EQ(late.get().result_int(), 0);  // the connection closed without an answer
  std::lock_guard lock(mutex_);
  for (auto& answerer : answerers_) answerer.join();
  answerers_.clear();
}

TEST_F(ServeHostTest, EventsArriveInEmitOrderAfterTheToken) {
  EventClient events[2];
  for (auto& client : events) {
    ASSERT_FALSE(client.open(port(), host_of(port())));
    ASSERT_FALSE(client.send(token()));
    await_subscription(client);
  }
  constexpr int kCount = 1000;
  for (int n = 0; n < kCount; ++n) hub_.emit("seq", Json{{"n", n}});
  for (auto& client : events) {
    const std::vector<int> got = read_seq(client, kCount);
    ASSERT_EQ(got.size(), std::size_t{kCount});
    for (int n = 0; n < kCount; ++n) ASSERT_EQ(got[n], n);
  }
}

TEST_F(ServeHostTest, TerminalOutputIsABinaryFrameAndEveryOtherEventItsEnvelope) {
  EventClient client;
  ASSERT_FALSE(client.open(port(), host_of(port())));
  ASSERT_FALSE(client.send(token()));
  await_subscription(client);
  // A listener without a chunk listener (the desktop host's kind) gets the envelope.
  std::vector<std::string> envelopes;
  const auto plain = hub_.subscribe([&](const std::string& envelope) { envelopes.push_back(envelope); });
  const std::string text = "a\"\\\r\n\x1b[0m\xc3\xa4\xf0\x9f\x98\x80";
  const std::string id = "tab-1:pane:pane-2-3";
  hub_.emit_output({id, text});
  hub_.emit_output({id, ""});
  hub_.emit("terminal:state", Json{{"tabId", id}, {"state", "connected"}});
  hub_.unsubscribe(plain);

  const auto frame = client.next();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(client.got_binary());
  const std::string header{'\x01', static_cast<char>(id.size()), '\0'};
  EXPECT_EQ(*frame, header + id + text);
  EXPECT_EQ(client.next(), header + id);
  EXPECT_TRUE(client.got_binary());
  const auto state = client.next();
  ASSERT_TRUE(state);
  EXPECT_FALSE(client.got_binary());
  EXPECT_EQ(Json::parse(*state)["payload"]["state"], "connected");

  ASSERT_EQ(envelopes.size(), 3u);
  const Json envelope = Json::parse(envelopes[0]);
  EXPECT_EQ(envelope["event"], "terminal:output");
  EXPECT_EQ(envelope["payload"], (Json{{"tabId", id}, {"data", text}}));
}

// The text of an output frame, and its terminal id.
std::pair<std::string, std::string> frame_parts(const std::string& frame) {
  const std::size_t id_length = static_cast<unsigned char>(frame[1]) | static_cast<unsigned char>(frame[2]) << 8;
  return {frame.substr(3, id_length), frame.substr(3 + id_length)};
}

// Small pieces of many terminals, emitted far faster than a slow reader
// takes them: far more pieces than the outbox may hold messages.
TEST_F(ServeHostTest, ATerminalsPiecesJoinWhileTheReaderLagsAndNoneIsLost) {
  ServeOptions options;
  options.max_pending_events = 100;
  start(options);
  EventClient client(4096);
  ASSERT_FALSE(client.open(port(), host_of(port())));
  ASSERT_FALSE(client.send(token()));
  await_subscription(client);

  constexpr int kTerminals = 10;
  constexpr int kPieces = 4000;  // of about 100 bytes: 4 MB in all
  std::map<std::string, std::string> emitted;
  for (int piece = 0; piece < kPieces; ++piece) {
    for (int t = 0; t < kTerminals; ++t) {
      const std::string id = "tab-" + std::to_string(t);
      const std::string text = "piece " + std::to_string(piece) + " of " + id + std::string(80, '.') + "\r\n";
      hub_.emit_output({id, text});
      emitted[id] += text;
    }
  }
  hub_.emit("seq", Json{{"n", 0}});

  std::map<std::string, std::string> received;
  int frames = 0;
  for (;;) {
    const auto message = client.next();
    ASSERT_TRUE(message) << "dropped after " << frames << " frames: " << client.error().message();
    if (!client.got_binary() && Json::parse(*message)["event"] == "seq") break;  // the event after all the output
    if (!client.got_binary()) continue;  // a late probe
    const auto [id, text] = frame_parts(*message);
    received[id] += text;
    ++frames;
  }
  EXPECT_EQ(received, emitted);
}

// Output never joins a frame ahead of an event emitted before it, and one
// terminal's output never passes its own.
TEST_F(ServeHostTest, JoinedOutputKeepsItsPlaceAmongTheOtherEvents) {
  EventClient client(4096);
  ASSERT_FALSE(client.open(port(), host_of(port())));
  ASSERT_FALSE(client.send(token()));
  await_subscription(client);

  constexpr int kRounds = 2000;
  const std::string bulk(400, '#');
  std::vector<std::size_t> before_seq;  // the length of each terminal's text as each seq event is emitted
  std::string emitted;
  for (int n = 0; n < kRounds; ++n) {
    for (int piece = 0; piece < 3; ++piece) {
      const std::string text = std::to_string(n) + "." + std::to_string(piece) + bulk;
      hub_.emit_output({"a", text});
      hub_.emit_output({"b", text});
      emitted += text;
    }
    before_seq.push_back(emitted.size());
    hub_.emit("seq", Json{{"n", n}});
  }

  std::map<std::string, std::string> received;
  for (int n = 0; n < kRounds;) {
    const auto message = client.next();
    ASSERT_TRUE(message) << client.error().message();
    if (client.got_binary()) {
      const auto [id, text] = frame_parts(*message);
      received[id] += text;
      continue;
    }
    const Json event = Json::parse(*message);
    if (event["event"] != "seq") continue;  // a late probe
    ASSERT_EQ(event["payload"]["n"], n);
    ASSERT_EQ(received["a"].size(), before_seq[n]) << "at seq " << n;
    ASSERT_EQ(received["b"].size(), before_seq[n]) << "at seq " << n;
    ++n;
  }
  EXPECT_TRUE(received["a"] == emitted);
  EXPECT_TRUE(received["b"] == emitted);
}

// Notes are taken in order for the note commands only; anything else is
// ignored and the stream goes on.
TEST_F(ServeHostTest, NotesAfterTheTokenReachTheHandlerWithoutAnAnswer) {
  EventClient client;
  ASSERT_FALSE(client.open(port(), host_of(port())));
  ASSERT_FALSE(client.send(token()));
  ASSERT_FALSE(client.send(R"({"command":"terminal_ack","payload":{"tabId":"t","chars":5}})"));
  for (const std::string& ignored : std::vector<std::string>{R"({"command":"echo","payload":{}})", R"({"command":"terminal_ack","payload":[1]})",
                                    R"({"command":7})", "[]", "not json", std::string(200, '[') + std::string(200, ']')})
    ASSERT_FALSE(client.send(ignored));
  ASSERT_FALSE(client.send(R"({"command":"terminal_ack","payload":{"tabId":"t","chars":6}})", /*binary=*/true));
  ASSERT_FALSE(client.send(R"({"command":"terminal_ack"})"));
  await_subscription(client);
  zembrik::testing::eventually([&] { return notes().size() >= 2; }, kDeadline);
  EXPECT_EQ(notes(), (std::vector<Json>{{{"tabId", "t"}, {"chars", 5}}, Json::object()}));
  EXPECT_EQ(calls_, 2);
}

TEST_F(ServeHostTest, AWrongFirstMessageClosesTheSocketWithoutEvents) {
  std::string flipped = token();
  flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
  struct Row {
    const char* what;
    std::string message;
    bool binary;
  };
  const Row rows[] = {
      {"wrong token", flipped, false},
      {"a prefix", token().substr(0, 63), false},
      {"empty", "", false},
      {"the token as binary", token(), true},
  };
  for (const Row& row : rows) {
    EventClient client;
    ASSERT_FALSE(client.open(port(), host_of(port())));
    ASSERT_FALSE(client.send(row.message, row.binary));
    for (int n = 0; n < 5; ++n) hub_.emit("seq", Json{{"n", n}});
    EXPECT_FALSE(client.next()) << row.what;
    EXPECT_EQ(client.error(), websocket::error::closed) << row.what << ": " << client.error().message();
    EXPECT_EQ(client.reason().code, websocket::close_code::policy_error) << row.what;
  }
}

TEST_F(ServeHostTest, ASocketThatSendsNoTokenIsClosedInTime) {
  ServeOptions options;
  options.token_wait = 200ms;
  start(options);
  EventClient client;
  ASSERT_FALSE(client.open(port(), host_of(port())));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.next());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(client.error(), websocket::error::closed);
  EXPECT_EQ(client.reason().code, websocket::close_code::policy_error);
}

TEST_F(ServeHostTest, AReaderFarBehindIsDroppedWhileOthersGetEverything) {
  struct Row {
    const char* what;
    std::size_t events;
    std::size_t bytes;
  };
  const Row rows[] = {{"by count", 100, ServeOptions{}.max_pending_bytes},
                      {"by size", ServeOptions{}.max_pending_events, 512 << 10}};
  for (const Row& row : rows) {
    ServeOptions options;
    options.max_pending_events = row.events;
    options.max_pending_bytes = row.bytes;
    start(options);
    EventClient stalled(4096);
    EventClient reader;
    for (EventClient* client : {&stalled, &reader}) {
      ASSERT_FALSE(client->open(port(), host_of(port())));
      ASSERT_FALSE(client->send(token()));
      await_subscription(*client);
    }
    // 8 MB: more than the kernel's buffers hold for the stalled socket
    // (a few MB) with its outbox on top; the reader keeps up.
    constexpr int kCount = 1000;
    constexpr int kBatch = 20;
    const std::string filler(8000, 'x');
    for (int start = 0; start < kCount; start += kBatch) {
      for (int n = start; n < start + kBatch; ++n) hub_.emit("seq", Json{{"n", n}, {"filler", filler}});
      const std::vector<int> got = read_seq(reader, kBatch);
      ASSERT_EQ(got.size(), std::size_t{kBatch}) << row.what << ", batch at " << start;
      ASSERT_EQ(got.front(), start) << row.what;
      ASSERT_EQ(got.back(), start + kBatch - 1) << row.what;
    }
    // What the stalled socket still delivers is a prefix, then the drop.
    const std::vector<int> prefix = read_seq(stalled, kCount);
    EXPECT_LT(prefix.size(), std::size_t{kCount}) << row.what;
    for (std::size_t i = 0; i < prefix.size(); ++i) ASSERT_EQ(prefix[i], static_cast<int>(i)) << row.what;
    EXPECT_TRUE(stalled.error()) << row.what;
    EXPECT_NE(stalled.error(), websocket::error::closed) << row.what;  // dropped, not closed politely
  }
}

TEST(ServeHostRun, PrintsOneLineWithTheTokenInTheFragmentAndStopsOnSigterm) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  std::fflush(stdout);
  const int saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  ::dup2(pipe_ends[1], STDOUT_FILENO);

  App app;
  std::atomic<int> calls = 0;
  std::future<int> served = std::async(std::launch::async, [&] {
    return host::run_serve_host(
        app,
        [&](Call call) {
          ++calls;
          call.reply({Outcome::ok, "\"pong\""});
        },
        bridge::builtin_assets(), 0);
  });

  std::string line;
  pollfd readable{pipe_ends[0], POLLIN, 0};
  for (int i = 0; i < 100 && line.find('\n') == std::string::npos && ::poll(&readable, 1, 10'000) == 1; ++i) {
    char chunk[256];
    const ssize_t n = ::read(pipe_ends[0], chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);

  std::smatch match;
  const bool shaped = std::regex_match(line, match, std::regex("corvix: serving http://127\\.0\\.0\\.1:([0-9]+)/#token=([0-9a-f]{64})\n"));
  EXPECT_TRUE(shaped) << line;
  if (shaped) {
    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
    const Response response = Client(port).exchange(command("ping", match[2], port));
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "\"pong\"");
    EXPECT_EQ(calls, 1);
  }
  ::kill(::getpid(), SIGTERM);
  ASSERT_EQ(served.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(served.get(), 0);
}

TEST(ServeHostDispatcher, AnswersAppVersionAndStoreGetOverHttp) {
  testing::TempDataHome home;
  store::use_credential_store(nullptr);
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  ServeHost host(app.events(), bridge::builtin_assets(), [&](Call call) { dispatcher.dispatch(std::move(call)); });
  ASSERT_TRUE(host.start());
  Client client(host.port());

  const Response version = client.exchange(command("app_version", host.token(), host.port()));
  EXPECT_EQ(version.result_int(), 200) << version.body();
  EXPECT_EQ(Json::parse(version.body()), CORVIX_VERSION);

  const Response state = client.exchange(command("store_get", host.token(), host.port()));
  EXPECT_EQ(state.result_int(), 200) << state.body();
  EXPECT_TRUE(Json::parse(state.body()).is_object()) << state.body();

  EXPECT_EQ(client.exchange(command("no_such_command", host.token(), host.port())).result_int(), 404);
}

// Calls that name FIFOs, and a read of a regular file that would block, are
// answered at once, and another client's calls are answered all the while.
TEST(ServeHostDispatcher, PathsThatWouldBlockStallNoOne) {
  testing::TempDataHome home;
  store::use_credential_store(nullptr);
  const std::filesystem::path fifo = home.root() / "pipe.json";
  const std::filesystem::path records = store::data_dir() / "records";
  std::filesystem::create_directories(records);
  const std::filesystem::path cast_fifo = records / "x.cast";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(cast_fifo.c_str(), 0600), 0);
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  ServeHost host(app.events(), bridge::builtin_assets(), [&](Call call) { dispatcher.dispatch(std::move(call)); });
  ASSERT_TRUE(host.start());
  // Whatever still waits on a FIFO when the test ends is let go, so that a failing run ends.
  struct LetGo {
    std::vector<std::filesystem::path> fifos;
    ~LetGo() {
      for (const auto& path : fifos) ::close(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    }
  } let_go{{fifo, cast_fifo}};

  Client other(host.port());
  const Json state = Json::parse(other.exchange(command("store_get", host.token(), host.port())).body());
  struct Case {
    const char* command;
    Json arguments;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"read_text_file", {{"path", fifo.string()}}, Json("Failed to read file: not a regular file").dump()},
      {"read_text_file", {{"path", fifo.string()}}, Json("Failed to read file: not a regular file").dump()},
      {"config_import", {{"path", fifo.string()}}, ""},
      {"session_rec_read", {{"path", cast_fifo.string()}}, Json("refused").dump()},
      {"config_export", {{"path", fifo.string()}, {"state", state}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto started = std::chrono::steady_clock::now();
    const Response response = Client(host.port()).exchange(command(c.command, host.token(), host.port(), c.arguments.dump()));
    EXPECT_EQ(response.result_int(), 500) << response.body();
    if (!c.answer.empty()) {
      EXPECT_EQ(response.body(), c.answer);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    const Response version = other.exchange(command("app_version", host.token(), host.port()));
    EXPECT_EQ(version.result_int(), 200);
  }
  EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(std::filesystem::symlink_status(cast_fifo).type(), std::filesystem::file_type::fifo);
}

TEST(ServeHostPort, TheDefaultPortOrAFreeOneWhenItIsTaken) {
  bridge::EventHub hub;
  asio::io_context io;
  tcp::acceptor busy(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t taken = busy.local_endpoint().port();
  const auto ignore = [](Call) {};

  auto fallback = host::start_serve_host(hub, bridge::builtin_assets(), ignore, std::nullopt, {}, taken);
  ASSERT_TRUE(fallback) << fallback.error();
  const std::uint16_t free_port = fallback.value()->port();
  EXPECT_NE(free_port, taken);
  EXPECT_NE(free_port, 0);
  fallback.value().reset();

  auto stable = host::start_serve_host(hub, bridge::builtin_assets(), ignore, std::nullopt, {}, free_port);
  ASSERT_TRUE(stable) << stable.error();
  EXPECT_EQ(stable.value()->port(), free_port);

  // A port the user asked for is not swapped for another.
  EXPECT_FALSE(host::start_serve_host(hub, bridge::builtin_assets(), ignore, taken));
}

}  // namespace
}  // namespace corvix
