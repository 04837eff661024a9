#include "host/serve/serve_host.h"

#include <sys/random.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <atomic>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "host/serve/output_frame.h"
#include "host/serve/response_head.h"
#include "core/base.h"
#include "platform/net.h"

namespace corvix::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr int kIoThreads = 2;
constexpr auto kIdleTime = 60s;    // a kept-alive connection waiting for its next request
constexpr auto kHeaderTime = 30s;  // from a request's first byte to the end of its header
constexpr auto kBodyTime = 60s;
constexpr auto kWriteTime = 30s;
constexpr auto kLingerTime = 2s;  // reading off an unread body before the close
// A connection's deadline timer waits at most this long before it looks at the
// deadline again. No wait but the linger is shorter, so a new deadline almost
// never moves the timer: a cancelled wait would cost every request a wake-up
// of another I/O thread.
constexpr auto kDeadlineLook = 30s;
constexpr auto kAcceptPause = 100ms;
constexpr std::size_t kReadChunk = 64 << 10;
constexpr std::size_t kMaxClientMessage = bridge::kMaxNote;  // the token, then notes
// Joined output stays short enough for the page to take in between drawing.
constexpr std::size_t kMostJoinedFrame = 1 << 20;
constexpr std::string_view kCommandPrefix = "/__ipc/";
constexpr std::string_view kEventsPath = "/__events";
constexpr std::string_view kTokenHeader = "x-corvix-token";

// 256 bits from the kernel's CSPRNG as 64 lowercase hex digits.
Result<std::string> draw_token() {
  unsigned char bytes[32];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::string("cannot draw the token: ") + std::strerror(errno)};
    have += static_cast<std::size_t>(n);
  }
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Threads other than the I/O threads (answers, emits) reach a connection only
// inside run(); once the host stops they find the line cut and touch nothing.
class Lifeline {
 public:
  template <class F>
  void run(F&& f) {
    std::lock_guard lock(mutex_);
    if (open_) f();
  }
  void cut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

// What every connection reads; set by start() before the first connection.
struct Site {
  bridge::EventHub& events;
  const bridge::Assets& assets;
  bridge::CallHandler handler;
  ServeOptions options;
  std::string token;
  std::string hosts[2];    // "127.0.0.1:PORT", "localhost:PORT"
  std::string origins[2];  // the same behind "http://"
  std::shared_ptr<Lifeline> lifeline;

  void listen_on(std::uint16_t port) {
    hosts[0] = "127.0.0.1:" + std::to_string(port);
    hosts[1] = "localhost:" + std::to_string(port);
    for (int i = 0; i < 2; ++i) origins[i] = "http://" + hosts[i];
  }

  // One Host naming this host, and at most one Origin, naming it too.
  bool addressed_to_us(const http::fields& fields) const {
    const auto named = [](std::string_view value, const std::string(&names)[2]) {
      return value == names[0] || value == names[1];
    };
    if (fields.count(http::field::host) != 1 || !named(fields[http::field::host], hosts)) return false;
    switch (fields.count(http::field::origin)) {
      case 0: return true;
      case 1: return named(fields[http::field::origin], origins);
      default: return false;
    }
  }
};

// /__events after the upgrade: silent until the first message is the token,
// then every event of the hub through a bounded outbox that emit only
// appends to: terminal output as binary frames, the rest as text messages of
// their envelopes. Events keep their emit order, except that one terminal's
// output may pass another terminal's (never its own, nor any text message). After the token the page may send notes:
// calls of the note commands whose answers nobody waits for.
class EventSocket : public std::enable_shared_from_this<EventSocket> {
  struct Message {
    std::string bytes;
    bool binary;
  };

 public:
  EventSocket(const Site& site, beast::tcp_stream stream)
      : site_(site), ws_(std::move(stream)), token_timer_(ws_.get_executor()) {}
  ~EventSocket() {
    if (subscription_) site_.events.unsubscribe(subscription_);
  }

  void start(const http::request<http::string_body>& upgrade) {
    beast::get_lowest_layer(ws_).expires_never();  // the websocket's own timeouts take over
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxClientMessage);
    // A message goes out as one frame: the browser hands each frame to the
    // page's thread on its own, so small fragments cost more than the bytes.
    ws_.auto_fragment(false);
    ws_.text(true);
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->token_timer_.expires_after(self->site_.options.token_wait);
      self->token_timer_.async_wait([self](beast::error_code waited) {
        if (!waited && !self->admitted_) self->refuse();
      });
      self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) return shut();
    if (!admitted_) {
      if (!ws_.got_text() || !zembrik::same_secret(beast::buffers_to_string(in_.data()), site_.token)) return refuse();
      admitted_ = true;
      token_timer_.cancel();
      const auto with_self = [lifeline = site_.lifeline, weak = weak_from_this()](const auto& act) {
        lifeline->run([&] {
          if (const auto self = weak.lock()) act(*self);
        });
      };
      subscription_ = site_.events.subscribe(
          [with_self](const std::string& envelope) {
            with_self([&](EventSocket& self) { self.offer_text(envelope); });
          },
          [with_self](const bridge::OutputChunk& chunk) {
            with_self([&](EventSocket& self) { self.offer_output(chunk); });
          });
    } else if (ws_.got_text()) {
      bridge::take_note(beast::buffers_to_string(in_.data()), site_.options.note_commands, site_.handler);
    }
    in_.consume(in_.size());
    read();  // keeps answering pings and sees the close
  }

  void refuse() {
    token_timer_.cancel();
    ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
  }

  // On the emitting threads: never wait for the network. A text message
  // closes every output frame before it, so that no output joins a frame
  // ahead of an event that was emitted before that output.
  void offer_text(const std::string& envelope) {
    std::lock_guard lock(mutex_);
    open_frames_.clear();
    append_locked({envelope, false});
  }

  // Output joins the terminal's last frame still waiting when nothing but
  // other terminals' output stands behind it: a flood goes out in long
  // frames, and the outbox counts frames, not reads.
  void offer_output(const bridge::OutputChunk& chunk) {
    std::lock_guard lock(mutex_);
    if (dropped_) return;
    if (const auto open = open_frames_.find(chunk.id); open != open_frames_.end()) {
      // The front may be on its way out: it is never touched.
      const std::uint64_t first_joinable = sent_ + (writing_ ? 1 : 0);
      if (open->second >= first_joinable) {
        Message& frame = outbox_[open->second - sent_];
        if (frame.bytes.size() + chunk.text.size() <= kMostJoinedFrame) {
          if (!room_locked(chunk.text.size())) return drop_locked();
          frame.bytes += chunk.text;
          outbox_bytes_ += chunk.text.size();
          return;
        }
      }
      open_frames_.erase(open);
    }
    auto frame = encode_output_frame(chunk);
    if (!frame) {  // an id too long for a frame goes as its envelope
      open_frames_.clear();
      append_locked({bridge::EventHub::output_envelope(chunk), false});
      return;
    }
    if (append_locked({std::move(*frame), true}))
      open_frames_.emplace(std::string(chunk.id), sent_ + outbox_.size() - 1);
  }

  bool room_locked(std::size_t more) const {
    const ServeOptions& limits = site_.options;
    return outbox_bytes_ + more <= limits.max_pending_bytes;
  }

  // A reader this far behind is dropped, not waited for.
  void drop_locked() {
    dropped_ = true;
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->shut(); });
  }

  // Whether the message joined the outbox.
  bool append_locked(Message message) {
    if (dropped_) return false;
    if (outbox_.size() >= site_.options.max_pending_events || !room_locked(message.bytes.size())) {
      drop_locked();
      return false;
    }
    outbox_bytes_ += message.bytes.size();
    outbox_.push_back(std::move(message));
    if (!writing_) {
      writing_ = true;
      asio::post(ws_.get_executor(), [self = shared_from_this()] { self->write_front(); });
    }
    return true;
  }

  // The front stays in the outbox (and counts) until written; appending
  // elsewhere does not move it.
  void write_front() {
    std::string_view front;
    {
      std::lock_guard lock(mutex_);
      front = outbox_.front().bytes;
      ws_.binary(outbox_.front().binary);
    }
    ws_.async_write(asio::buffer(front.data(), front.size()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(beast::error_code ec) {
    if (ec) return shut();
    {
      std::lock_guard lock(mutex_);
      outbox_bytes_ -= outbox_.front().bytes.size();
      outbox_.pop_front();
      ++sent_;
      writing_ = !outbox_.empty();
      if (!writing_) return;
    }
    write_front();
  }

  // Ends the connection; the last pending operation takes the socket with it.
  void shut() {
    {
      std::lock_guard lock(mutex_);
      dropped_ = true;
    }
    token_timer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  const Site& site_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer token_timer_;
  beast::flat_buffer in_;
  bool admitted_ = false;
  std::uint64_t subscription_ = 0;

  std::mutex mutex_;  // the outbox, shared with the emitting threads
  std::deque<Message> outbox_;
  std::uint64_t sent_ = 0;  // messages taken off the outbox: the front's number
  // By terminal id: the number of its frame that its next output may join.
  std::map<std::string, std::uint64_t, std::less<>> open_frames_;
  std::size_t outbox_bytes_ = 0;
  bool writing_ = false;
  bool dropped_ = false;
};

// A connection's socket and timers run on its own context's thread: no
// type-erased executor between the handlers and the context.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, Executor>;

class HttpSession;

// The connection whose handler call runs on this thread, if any.
thread_local HttpSession* answering_inline = nullptr;

// One HTTP/1.1 connection: assets, command calls one after another, or the
// upgrade to the event socket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(const Site& site, Socket socket)
      : site_(site), socket_(std::move(socket)), call_hold_(socket_.get_executor()), deadline_(socket_.get_executor()) {}

  // Parses one request out of what has arrived, reading more as needed: to
  // the end of the header first, which on_header checks before any body is
  // read, then to the end of a command's body. A pipelined request already
  // in the buffer is parsed without waiting.
  void await_request() {
    parser_.emplace();
    parser_->body_limit(site_.options.max_body);
    command_.reset();
    parse();
  }

 private:
  // `answer`: a call is out, and the client has no deadline.
  enum class Wait { idle, header, body, write, linger, answer };

  void parse() {
    beast::error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (ec && ec != http::error::need_more) return refuse_unreadable(ec);
    if (!command_ && parser_->is_header_done()) return on_header();
    if (command_ && parser_->is_done()) return call();
    read_more();
  }

  void read_more() {
    expire(!parser_->got_some() ? Wait::idle : command_ ? Wait::body : Wait::header);
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;  // the client left, or its time ran out
                              self->buffer_.commit(n);
                              self->parse();
                            });
  }

  // Each wait on the client has one deadline from its start, however many
  // reads or writes it takes. When it passes, the socket is closed, which
  // ends the read or write that waits.
  void expire(Wait wait) {
    if (wait == wait_) return;
    wait_ = wait;
    const auto now = std::chrono::steady_clock::now();
    switch (wait) {
      case Wait::idle: due_ = now + kIdleTime; break;
      case Wait::header: due_ = now + kHeaderTime; break;
      case Wait::body: due_ = now + kBodyTime; break;
      case Wait::write: due_ = now + kWriteTime; break;
      case Wait::linger: due_ = now + kLingerTime; break;
      case Wait::answer: due_ = std::chrono::steady_clock::time_point::max(); break;
    }
    watch(now);
  }

  // One wait of the deadline timer is out while the connection lives, never
  // later than the deadline. It holds the session only weakly.
  void watch(std::chrono::steady_clock::time_point now) {
    const auto look = std::min(due_, now + kDeadlineLook);
    if (watching_ && deadline_.expiry() <= look) return;
    deadline_.expires_at(look);  // a wait already out ends as aborted and leaves it to this one
    watching_ = true;
    deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      if (const auto self = weak.lock()) self->on_deadline();
    });
  }

  void on_deadline() {
    watching_ = false;
    if (handed_over_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < due_) return watch(now);
    beast::error_code ignored;
    socket_.close(ignored);
  }

  // The socket leaves this session (to the event socket): its deadline goes with it.
  void hand_over() {
    handed_over_ = true;
    deadline_.cancel();
  }

  // Everything but a command's body is known here, so strangers are turned
  // away before their bodies are read.
  void on_header() {
    auto& request = parser_->get();
    if (!site_.addressed_to_us(request)) return refuse(http::status::forbidden, "foreign host or origin");
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    if (path.starts_with(kCommandPrefix)) {
      if (request.method() != http::verb::post) return refuse(http::status::method_not_allowed, "commands take POST");
      if (path.size() == kCommandPrefix.size()) return refuse(http::status::not_found, "no command named");
      const auto token = request.find(kTokenHeader);
      if (token == request.end() || !zembrik::same_secret(token->value(), site_.token))
        return refuse(http::status::unauthorized, "missing or wrong token");
      command_ = std::string(path.substr(kCommandPrefix.size()));
      parser_->eager(true);
      return parser_->is_done() ? call() : parse();
    }
    if (path == kEventsPath && websocket::is_upgrade(request)) {
      if (!parser_->is_done()) return refuse(http::status::bad_request, "an upgrade has no body");
      hand_over();
      return std::make_shared<EventSocket>(site_, beast::tcp_stream(std::move(socket_)))->start(request);
    }
    if (request.method() != http::verb::get) return refuse(http::status::method_not_allowed, "files take GET");
    serve_asset(path);
  }

  void refuse_unreadable(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "request body too large");
    if (ec == http::error::header_limit)
      return refuse(http::status::request_header_fields_too_large, "request header too large");
    refuse(http::status::bad_request, "malformed request");
  }

  void call() {
    auto& request = parser_->get();
    bridge::Call call;
    call.command = std::move(*command_);
    if (request[http::field::content_type].starts_with("application/octet-stream")) {
      call.payload = bridge::RawBytes{std::move(request.body())};
    } else if (request.body().empty() || request.body() == "{}") {  // no arguments: nothing to parse
      call.payload = bridge::Json::object();
    } else if (bridge::nests_too_deep(request.body())) {
      return refuse(http::status::bad_request, std::string(bridge::kTooDeep));
    } else {
      bridge::Json json = bridge::Json::parse(request.body(), nullptr, false);
      if (json.is_discarded()) return refuse(http::status::bad_request, "request body is not JSON");
      call.payload = std::move(json);
    }
    call.headers.reserve(static_cast<std::size_t>(std::distance(request.begin(), request.end())));
    for (const auto& field : request) call.headers.push_back({std::string(field.name_string()), std::string(field.value())});

    // The answer may come from any thread, after the host has stopped, or
    // (against the contract) twice: it is taken on this connection's thread,
    // and only as the answer to the call still out. A synchronous command
    // answers inside the handler, on this thread already: taken at once.
    const std::uint64_t serial = awaiting_ = ++calls_;
    call.reply = [lifeline = site_.lifeline, weak = weak_from_this(), session = this, serial](bridge::Answer answer) {
      if (answering_inline == session) return session->on_answer(serial, std::move(answer));
      lifeline->run([&] {
        auto self = weak.lock();
        if (!self) return;
        const auto executor = self->socket_.get_executor();
        asio::post(executor, [self = std::move(self), serial, answer = std::move(answer)]() mutable {
          self->on_answer(serial, std::move(answer));
        });
      });
    };
    answering_inline = this;
    site_.handler(std::move(call));
    answering_inline = nullptr;
    if (awaiting_ != serial) return;
    expire(Wait::answer);
    // Nothing else is pending while the call is out: this wait holds the session.
    call_hold_.expires_at(asio::steady_timer::time_point::max());
    call_hold_.async_wait([self = shared_from_this()](beast::error_code) {});
  }

  void on_answer(std::uint64_t serial, bridge::Answer answer) {
    if (serial != awaiting_) return;
    awaiting_ = 0;
    call_hold_.cancel();
    body_ = std::move(answer.json);
    send(static_cast<http::status>(bridge::http_status(answer.outcome)), "application/json", body_);
  }

  // The files outlive the host: their bytes go out from where they are.
  void serve_asset(std::string_view path) {
    const bridge::Asset* asset = site_.assets.find(path);
    if (!asset) return refuse(http::status::not_found, "no such file");
    const HeaderField fields[] = {{"Content-Security-Policy", bridge::content_security_policy()},
                                  {"Cache-Control", "no-cache"}};
    send(http::status::ok, asset->content_type, asset->bytes, fields);
  }

  void refuse(http::status status, std::string_view message) {
    body_ = bridge::Json(std::string(message)).dump();
    send(status, "application/json", body_);
  }

  // Writes the answer, its body held by the caller until the write ends. A
  // request whose body was not read ends the connection.
  void send(http::status status, std::string_view content_type, std::string_view body,
            std::span<const HeaderField> extra = {}) {
    const bool keep_alive = parser_->is_done() && parser_->get().keep_alive();
    write_response_head({static_cast<unsigned>(status), parser_->get().version(), content_type, body.size(), keep_alive,
                         extra},
                        head_);
    expire(Wait::write);
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_), asio::buffer(body.data(), body.size())};
    asio::async_write(socket_, pieces, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (keep_alive) return self->await_request();
      self->linger();
    });
  }

  // Sends nothing more and reads off what the client still sends for a
  // moment, so that closing with unread data does not reset the connection
  // before the client has read the answer.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    expire(Wait::linger);
    drain();
  }

  void drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadChunk), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->drain();
    });
  }

  const Site& site_;
  Socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<std::string> command_;  // once the header names a command: its name
  Wait wait_ = Wait::write;
  std::string head_;  // the answer's status line and fields
  std::string body_;  // the answer's body unless it is a file's
  Timer call_hold_;
  std::uint64_t calls_ = 0;
  std::uint64_t awaiting_ = 0;  // the serial of the call that is out; 0 when none
  Timer deadline_;
  std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::time_point::max();
  bool watching_ = false;
  bool handed_over_ = false;
};

}  // namespace

struct ServeHost::Impl {
  // One context per I/O thread, run by that thread alone, and each connection
  // on one of them: its handlers run one after another without a strand, and
  // the threads never wake each other to hand work over. The acceptor and the
  // timer, declared after the contexts, go before them; a context's end
  // destroys its pending handlers and with them its connections.
  struct Net {
    std::deque<asio::io_context> contexts;
    tcp::acceptor acceptor;
    asio::steady_timer accept_pause;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    std::vector<std::thread> threads;
    std::size_t next = 0;  // the context of the next connection

    Net() : contexts(make_contexts()), acceptor(contexts.front()), accept_pause(contexts.front()) {
      for (auto& context : contexts) keep_running.push_back(asio::make_work_guard(context));
    }
    static std::deque<asio::io_context> make_contexts() {
      std::deque<asio::io_context> made;
      for (int i = 0; i < kIoThreads; ++i) made.emplace_back(1);
      return made;
    }
  };

  Site site;
  std::uint16_t port = 0;
  std::unique_ptr<Net> net;

  void accept() {
    net->acceptor.async_accept([this](beast::error_code ec, tcp::socket accepted) {
      if (!ec) {
        // Asio accepts without close-on-exec.
        static_cast<void>(platform::set_close_on_exec(accepted.native_handle()));
        asio::io_context& context = net->contexts[net->next++ % net->contexts.size()];
        if (auto socket = moved_to(context, std::move(accepted))) {
          auto session = std::make_shared<HttpSession>(site, std::move(*socket));
          asio::dispatch(context, [session] { session->await_request(); });
        }
        return accept();
      }
      // Out of descriptors, say: pause rather than spin.
      log::warn("host", "accepting a connection failed: " + ec.message());
      net->accept_pause.expires_after(kAcceptPause);
      net->accept_pause.async_wait([this](beast::error_code) { accept(); });
    });
  }

  // A socket belongs to the context it was made on: an accepted one moves to
  // its connection's context by its descriptor.
  static std::optional<Socket> moved_to(asio::io_context& context, tcp::socket accepted) {
    beast::error_code ec;
    const tcp::endpoint local = accepted.local_endpoint(ec);
    const int descriptor = ec ? -1 : accepted.release(ec);
    if (ec) {
      log::warn("host", "cannot take an accepted connection: " + ec.message());
      return std::nullopt;
    }
    Socket socket(context);
    socket.assign(local.protocol(), descriptor, ec);
    if (ec) {
      log::warn("host", "cannot take an accepted connection: " + ec.message());
      ::close(descriptor);
      return std::nullopt;
    }
    return socket;
  }
};

ServeHost::ServeHost(bridge::EventHub& events, const bridge::Assets& assets, bridge::CallHandler handler,
                     ServeOptions options)
    : impl_(new Impl{Site{events, assets, std::move(handler), options, {}, {}, {}, nullptr}, 0, nullptr}) {}

ServeHost::~ServeHost() { stop(); }

Status ServeHost::start() {
  if (impl_->net) return Error{"the host is already serving"};
  auto token = draw_token();
  if (!token) return token.failure();

  auto net = std::make_unique<Impl::Net>();
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), impl_->site.options.port);
  beast::error_code ec;
  net->acceptor.open(endpoint.protocol(), ec);
  // Asio opens without close-on-exec.
  if (!ec) static_cast<void>(platform::set_close_on_exec(net->acceptor.native_handle()));
  if (!ec) net->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) net->acceptor.bind(endpoint, ec);
  if (!ec) net->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"cannot listen on " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()) + ": " + ec.message()};

  impl_->port = net->acceptor.local_endpoint().port();
  impl_->site.token = std::move(token.value());
  impl_->site.listen_on(impl_->port);
  impl_->site.lifeline = std::make_shared<Lifeline>();
  impl_->net = std::move(net);
  impl_->accept();
  for (auto& context : impl_->net->contexts) impl_->net->threads.emplace_back([&context] { context.run(); });
  return {};
}

void ServeHost::stop() {
  if (!impl_->net) return;
  impl_->site.lifeline->cut();
  for (auto& context : impl_->net->contexts) context.stop();
  for (auto& thread : impl_->net->threads) thread.join();
  impl_->net.reset();
}

std::uint16_t ServeHost::port() const { return impl_->port; }

const std::string& ServeHost::token() const { return impl_->site.token; }

std::string ServeHost::url() const { return "http://" + impl_->site.hosts[0] + "/#token=" + impl_->site.token; }

Result<std::unique_ptr<ServeHost>> start_serve_host(bridge::EventHub& events, const bridge::Assets& assets,
                                                    bridge::CallHandler handler, std::optional<std::uint16_t> port,
                                                    ServeOptions options, std::uint16_t default_port) {
  options.port = port.value_or(default_port);
  auto host = std::make_unique<ServeHost>(events, assets, handler, options);
  Status started = host->start();
  if (!started && !port) {
    std::fprintf(stderr, "corvix: port %u is not free (%s); serving on a free port instead\n",
                 static_cast<unsigned>(default_port), started.error().c_str());
    options.port = 0;
    host = std::make_unique<ServeHost>(events, assets, std::move(handler), options);
    started = host->start();
  }
  if (!started) return started.failure();
  return host;
}

int run_serve_host(App& app, bridge::CallHandler handler, const bridge::Assets& assets,
                   std::optional<std::uint16_t> port) {
  // Caught from here on, so a signal right after the line stops cleanly.
  asio::io_context signal_io;
  asio::signal_set signals(signal_io, SIGINT, SIGTERM);
  signals.async_wait([&signal_io](beast::error_code, int) { signal_io.stop(); });

  auto started = start_serve_host(app.events(), assets, std::move(handler), port);
  if (!started) {
    std::fprintf(stderr, "corvix: %s\n", started.error().c_str());
    return 1;
  }
  const std::unique_ptr<ServeHost> host = std::move(started).value();
  // An exit request (the quit command) ends the serving like a signal does.
  std::atomic<int> exit_code{0};
  const auto work = asio::make_work_guard(signal_io);
  app.set_exit_handler([&](int code) {
    exit_code = code;
    asio::post(signal_io, [&] { signal_io.stop(); });
  });
  std::printf("corvix: serving %s\n", host->url().c_str());
  std::fflush(stdout);
  app.runtime();  // its threads start after the line, before the first call needs them
  signal_io.run();
  app.set_exit_handler({});
  host->stop();
  return exit_code;
}

}  // namespace corvix::host
