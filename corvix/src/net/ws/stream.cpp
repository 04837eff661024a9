#include "net/ws/stream.h"

#include <sys/socket.h>

#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "base/unicode_text.h"
#include "net/continuation.h"
#include "net/header_field.h"
#include "net/ws/read_buffer.h"
#include "net/ws/tls.h"

namespace corvix::ws {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// The reader's and the writer's socket operations: each is started by the
// completion of the one before, so it stays on the thread that runs the strand.
constexpr auto kNextStep = net::as_continuation(kTuple);

// Queued messages may hold this many bytes (each counted with some overhead)
// before the reader stops reading; it reads again once half of it is taken.
constexpr std::size_t kQueueLimit = 8 * 1024 * 1024;
constexpr std::size_t kMessageOverhead = 64;
// A frame at least this long that is not yet all there is read straight into its payload.
constexpr std::size_t kDirectRead = 16384;
// The reads that finish such a payload also take the next frame's header (at
// most 14 bytes), but hardly any of its payload, which would have to be copied.
constexpr std::size_t kRoomBehindPayload = 14;
// Messages read one after the other without waiting are handed to the
// queue together, up to about this many bytes.
constexpr std::size_t kBatchBytes = 256 * 1024;
// At most this many queued frames go out in one write.
constexpr std::size_t kFramesPerWrite = 64;

std::array<std::uint8_t, 4> mask_key() {
  std::array<std::uint8_t, 4> key{};
  if (RAND_bytes(key.data(), 4) != 1) std::abort();
  return key;
}

std::size_t cost(const WsMessage& message) { return message.payload.size() + kMessageOverhead; }

bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

}  // namespace

namespace detail {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Strand = asio::strand<asio::any_io_executor>;
  using WorkExecutor = asio::any_io_executor;

  explicit Connection(const asio::any_io_executor& executor) : strand_(strand_for(executor)), space_(strand_) {}

  static Strand strand_for(const asio::any_io_executor& executor) {
    if (const auto* strand = executor.target<Strand>()) return *strand;
    return asio::make_strand(executor);
  }

  // --- transport -----------------------------------------------------------
  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }
  template <class Buffers>
  auto read_some(const Buffers& buffers) {
    return tls_ ? tls_->async_read_some(buffers, kNextStep) : plain_->async_read_some(buffers, kNextStep);
  }
  template <class Buffers>
  auto write_all(const Buffers& buffers) {
    return tls_ ? asio::async_write(*tls_, buffers, kTuple) : asio::async_write(*plain_, buffers, kTuple);
  }
  template <class Buffers, class Handler>
  void write(const Buffers& buffers, Handler handler) {
    if (tls_) {
      asio::async_write(*tls_, buffers, std::move(handler));
    } else {
      asio::async_write(*plain_, buffers, std::move(handler));
    }
  }

  // Reads until the buffer holds `need` bytes; the error text otherwise. Each
  // read takes what there is room for, or at most `most` bytes.
  asio::awaitable<std::optional<std::string>> fill(std::size_t need, std::string_view eof_text,
                                                   std::string_view error_prefix, std::size_t most = SIZE_MAX) {
    while (buffer_.size() < need) {
      const auto [room, size] = buffer_.prepare(need);
      const auto [ec, n] = co_await read_some(asio::buffer(room, std::min(size, std::max(most, need - buffer_.size()))));
      if (ec) co_return is_end_of_stream(ec) ? std::string(eof_text) : std::string(error_prefix) + ec.message();
      buffer_.commit(n);
    }
    co_return std::nullopt;
  }

  // --- the reader ----------------------------------------------------------
  void start() { asio::co_spawn(strand_, read_loop(shared_from_this()), asio::detached); }

  // `self` keeps the connection alive while the reader runs.
  asio::awaitable<void> read_loop([[maybe_unused]] std::shared_ptr<Connection> self) {
    MessageAssembler assembler;
    std::vector<WsMessage> batch;
    // After a frame long enough to be read straight into its payload, the next
    // header is read with a small read, so that little of the next payload
    // passes through the buffer.
    bool after_long_frame = false;
    for (;;) {
      const HeaderStep step = read_frame_header(buffer_.data());
      if (const auto* error = std::get_if<Error>(&step)) {
        co_return co_await fail(batch, error->message, header_fault_status(buffer_.data()));
      }
      std::size_t need = 0;
      if (const auto* more = std::get_if<NeedBytes>(&step)) need = more->total;
      std::string payload;
      const FrameHeader* header = std::get_if<FrameHeader>(&step);
      if (header) {
        const std::size_t total = header->header_size + header->length;
        if (buffer_.size() >= total) {
          payload.assign(buffer_.data().substr(header->header_size, header->length));
          buffer_.consume(total);
        } else if (header->length >= kDirectRead) {
          const std::size_t have = buffer_.size() - header->header_size;
          payload.resize(header->length);
          buffer_.data().copy(payload.data(), have, header->header_size);
          buffer_.consume(buffer_.size());
          if (!co_await flush_before_read(batch, header->length - have)) co_return;
          // The rest of the payload, and in the same reads the start of what follows it.
          for (std::size_t filled = have; filled < header->length;) {
            const auto [room, size] = buffer_.prepare(kRoomBehindPayload);
            const std::array<asio::mutable_buffer, 2> into{asio::buffer(payload.data() + filled, header->length - filled),
                                                           asio::buffer(room, std::min(size, kRoomBehindPayload))};
            const auto [ec, n] = co_await read_some(into);
            if (ec) co_return finish(batch, is_end_of_stream(ec) ? "连接已被对端关闭" : "读取失败: " + ec.message());
            const std::size_t taken = std::min(n, header->length - filled);
            filled += taken;
            buffer_.commit(n - taken);
          }
          after_long_frame = true;
        } else {
          need = total;
        }
      }
      if (need) {
        if (!co_await flush_before_read(batch, need - buffer_.size())) co_return;
        const std::size_t most = after_long_frame && buffer_.size() == 0 ? ReadBuffer::kMinimumRead : SIZE_MAX;
        after_long_frame = false;
        if (auto error = co_await fill(need, "连接已被对端关闭", "读取失败: ", most)) co_return finish(batch, *error);
        continue;
      }
      auto outcome = assembler.feed(header->fin, header->opcode, std::move(payload));
      if (auto* error = std::get_if<Error>(&outcome)) {
        co_return co_await fail(batch, error->message, assembler.fault_status());
      }
      auto* message = std::get_if<WsMessage>(&outcome);
      if (!message) continue;
      if (message->kind == WsMessage::Kind::ping && !close_sent_) {
        // Waiting for the Pong to leave bounds what a Ping flood can make us hold.
        co_await send_own(ws_encode_frame(10, message->payload, mask_key()));
      } else if (message->kind == WsMessage::Kind::close && !close_sent_) {
        close_sent_ = true;
        const std::string_view status = std::string_view(message->payload).substr(0, message->payload.size() >= 2 ? 2 : 0);
        co_await send_own(ws_encode_frame(8, status, mask_key()));
      }
      batch.push_back(std::move(*message));
      if (batch.size() >= 256 && !co_await flush(batch)) co_return;
    }
  }

  // Before a read of `shortfall` more bytes, the batch goes to the queue,
  // unless the plain socket already holds them (the read cannot wait) and the
  // batch is under kBatchBytes: messages that arrive together are handed over
  // together.
  asio::awaitable<bool> flush_before_read(std::vector<WsMessage>& batch, std::size_t shortfall) {
    if (!batch.empty() && plain_) {
      std::size_t bytes = 0;
      for (const WsMessage& message : batch) bytes += cost(message);
      error_code ec;
      if (bytes < kBatchBytes && plain_->available(ec) >= shortfall && !ec) co_return true;
    }
    co_return co_await flush(batch);
  }

  // Hands the batch to the queue; parks while the queue is over its limit.
  // False once the connection is closed.
  asio::awaitable<bool> flush(std::vector<WsMessage>& batch) {
    bool park = false;
    {
      std::lock_guard lock(mutex_);
      for (auto& message : batch) {
        queued_bytes_ += cost(message);
        queue_.push_back(std::move(message));
      }
      wake_locked();
      park = reader_parked_ = queued_bytes_ > kQueueLimit;
    }
    batch.clear();
    while (park && !closed_) {
      space_.expires_at(asio::steady_timer::time_point::max());
      co_await space_.async_wait(kTuple);
      std::lock_guard lock(mutex_);
      park = reader_parked_;
    }
    co_return !closed_;
  }

  void finish(std::vector<WsMessage>& batch, std::string why) {
    publish_end(batch, std::move(why));
    shut();
  }

  // A fault of the peer's: the callers learn it at once; the server gets a
  // Close with `status` (unless one went out already), then the connection ends.
  asio::awaitable<void> fail(std::vector<WsMessage>& batch, std::string why, std::uint16_t status) {
    publish_end(batch, std::move(why));
    if (!close_sent_) {
      close_sent_ = true;
      const char payload[2] = {static_cast<char>(status >> 8), static_cast<char>(status & 0xff)};
      co_await send_own(ws_encode_frame(8, std::string_view(payload, 2), mask_key()));
    }
    shut();
  }

  void publish_end(std::vector<WsMessage>& batch, std::string why) {
    std::lock_guard lock(mutex_);
    for (auto& message : batch) queue_.push_back(std::move(message));
    batch.clear();
    if (!end_) end_ = std::move(why);
    wake_locked();
  }

  // --- reads by callers ----------------------------------------------------
  // A caller's executor, holding its work until the operation completes.
  static WorkExecutor tracked(const asio::any_io_executor& executor) {
    return asio::prefer(executor, asio::execution::outstanding_work.tracked);
  }

  // (Boost 1.81's any_completion_handler must be move-constructed, never move-assigned.)
  struct ReadOp {
    ReadOp(WsStream::ReadHandler h, WorkExecutor e) : handler(std::move(h)), executor(std::move(e)) {}
    WsStream::ReadHandler handler;
    WorkExecutor executor;
    bool waiting = false;
    bool cancelled = false;
    bool done = false;
  };

  void start_read(const asio::any_io_executor& executor, WsStream::ReadHandler handler) {
    auto op = std::make_shared<ReadOp>(std::move(handler), tracked(executor));
    auto slot = asio::get_associated_cancellation_slot(op->handler);
    if (slot.is_connected())
      slot.assign([self = shared_from_this(), op](asio::cancellation_type) { self->cancel_read(op); });
    std::lock_guard lock(mutex_);
    if (Delivery* d = delivering_; d && d->connection == this && !d->next && waiters_.empty() &&
                                   queue_.size() > reserved_ && *d->executor == op->executor) {
      ++reserved_;
      d->next = std::move(op);
      return;
    }
    op->waiting = true;
    waiters_.push_back(std::move(op));
    wake_locked();
  }

  // Every waiting read that a queued message (or the end) can satisfy gets its delivery posted.
  void wake_locked() {
    while (!waiters_.empty() && (queue_.size() > reserved_ || end_)) {
      auto op = std::move(waiters_.front());
      waiters_.pop_front();
      schedule_locked(std::move(op));
    }
  }

  void schedule_locked(std::shared_ptr<ReadOp> op) {
    op->waiting = false;
    ++reserved_;
    const WorkExecutor executor = op->executor;
    asio::post(executor, [self = shared_from_this(), op = std::move(op)]() mutable { self->deliver(std::move(op)); });
  }

  void cancel_read(const std::shared_ptr<ReadOp>& op) {
    std::lock_guard lock(mutex_);
    if (op->done) return;
    op->cancelled = true;
    if (op->waiting) {
      std::erase(waiters_, op);
      schedule_locked(op);
    }
  }

  // Runs on the caller's executor: only here is a message taken, so a read
  // cancelled before this point leaves it queued. A read that the handler
  // starts again on the same executor, with a message already queued, is
  // completed here once the handler has returned, without a post of its own
  // (at most kInlineDeliveries times in a row, so that other work gets its turn).
  void deliver(std::shared_ptr<ReadOp> op) {
    for (int left = kInlineDeliveries; op; --left) {
      std::optional<Result<WsMessage>> result;
      {
        std::lock_guard lock(mutex_);
        --reserved_;
        if (op->cancelled) {
          result.emplace(Error{std::string(kAbandoned)});
        } else if (!queue_.empty()) {
          result.emplace(take_locked());
        } else if (end_) {
          result.emplace(Error{*end_});
        } else {
          op->waiting = true;  // taken by try_read in the meantime
          waiters_.push_front(std::move(op));
          return;
        }
        op->done = true;
        wake_locked();
      }
      Delivery delivery{this, &op->executor, nullptr};
      Delivery* const outer = std::exchange(delivering_, left > 1 ? &delivery : nullptr);
      asio::get_associated_cancellation_slot(op->handler).clear();
      std::move(op->handler)(std::move(*result));
      delivering_ = outer;
      op = std::move(delivery.next);
    }
  }

  // A delivery running on this thread, and the read its handler started.
  struct Delivery {
    Connection* connection;
    const WorkExecutor* executor;
    std::shared_ptr<ReadOp> next;
  };
  static constexpr int kInlineDeliveries = 32;
  static inline thread_local Delivery* delivering_ = nullptr;

  WsMessage take_locked() {
    WsMessage message = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= cost(message);
    if (reader_parked_ && queued_bytes_ <= kQueueLimit / 2) {
      reader_parked_ = false;
      asio::post(strand_, [self = shared_from_this()] { self->space_.cancel(); });
    }
    return message;
  }

  std::optional<Result<WsMessage>> try_read() {
    std::lock_guard lock(mutex_);
    if (queue_.size() > reserved_) return Result<WsMessage>(take_locked());
    if (end_ && queue_.empty()) return Result<WsMessage>(Error{*end_});
    return std::nullopt;
  }

  // --- writes --------------------------------------------------------------
  struct SendOp {
    std::string frame;
    std::shared_ptr<const FrameBlock> block;  // frames built in place, sent instead of `frame`
    bool closing = false;
    std::optional<WsStream::SendHandler> handler;
    std::optional<WorkExecutor> executor;
    bool started = false;
    bool done = false;
  };

  void start_send(std::string frame, std::shared_ptr<const FrameBlock> block, bool closing,
                  const asio::any_io_executor& executor, WsStream::SendHandler handler) {
    auto op = std::make_shared<SendOp>();
    op->frame = std::move(frame);
    op->block = std::move(block);
    op->closing = closing;
    op->executor = tracked(executor);
    op->handler.emplace(std::move(handler));
    auto slot = asio::get_associated_cancellation_slot(*op->handler);
    if (slot.is_connected())
      slot.assign([self = shared_from_this(), op](asio::cancellation_type) {
        asio::post(self->strand_, [self, op] { self->cancel_send(op); });
      });
    // A caller on the connection's own strand hands its frame over at once.
    if (strand_.running_in_this_thread()) return submit(std::move(op), false);
    asio::post(strand_, [self = shared_from_this(), op = std::move(op)]() mutable { self->submit(std::move(op), false); });
  }

  // The reader's own Pong and Close, awaited by the reader.
  asio::awaitable<void> send_own(std::string frame) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        [this, &frame](WsStream::SendHandler handler) {
          auto op = std::make_shared<SendOp>();
          op->frame = std::move(frame);
          op->handler.emplace(std::move(handler));
          submit(std::move(op), true);
        },
        asio::use_awaitable);
  }

  void submit(std::shared_ptr<SendOp> op, bool own) {
    if (closed_ || write_error_) return complete(*op, Error{"写入失败: " + write_error_.value_or("连接已关闭")});
    if (!own && close_sent_) return complete(*op, Error{"写入失败: 已发出 Close，连接正在关闭"});
    if (op->closing) close_sent_ = true;
    sends_.push_back(std::move(op));
    write_next();
  }

  void write_next() {
    if (writing_ || sends_.empty()) return;
    writing_ = true;
    buffers_.clear();
    while (!sends_.empty() && in_flight_.size() < kFramesPerWrite) {
      auto op = std::move(sends_.front());
      sends_.pop_front();
      op->started = true;
      if (op->block) {
        for (const std::string_view bytes : op->block->wire()) buffers_.push_back(asio::buffer(bytes));
      } else {
        buffers_.push_back(asio::buffer(op->frame));
      }
      in_flight_.push_back(std::move(op));
    }
    write(buffers_, net::as_continuation(asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->written(ec);
          })));
  }

  // The next write starts before the senders learn that theirs went out, so
  // that a sender resumed here on the strand queues behind it.
  void written(error_code ec) {
    writing_ = false;
    const Status status = ec ? Status(Error{"写入失败: " + ec.message()}) : Status();
    std::vector<std::shared_ptr<SendOp>> finished = std::exchange(in_flight_, {});
    if (ec) {
      write_error_ = ec.message();
      finished.insert(finished.end(), sends_.begin(), sends_.end());
      sends_.clear();
    } else {
      write_next();
    }
    for (auto& op : finished) complete(*op, status, true);
  }

  void cancel_send(const std::shared_ptr<SendOp>& op) {
    if (op->done) return;
    if (!op->started) std::erase(sends_, op);
    complete(*op, Error{std::string(kAbandoned)});  // a frame on the wire is finished all the same
  }

  // `from_write`: called from a write's completion, never from the call that
  // started the send, so a sender on this connection's strand is resumed right here.
  void complete(SendOp& op, Status status, bool from_write = false) {
    if (op.done) return;
    op.done = true;
    if (!op.handler) return;
    auto handler = std::move(*op.handler);
    op.handler.reset();
    const WorkExecutor executor = op.executor ? *op.executor : WorkExecutor(strand_);
    op.executor.reset();
    auto resume = [handler = std::move(handler), status = std::move(status)]() mutable {
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(std::move(status));
    };
    const auto* on_strand = executor.target<Strand>();
    if (from_write && on_strand && *on_strand == strand_) {
      asio::dispatch(executor, std::move(resume));
    } else {
      asio::post(executor, std::move(resume));
    }
  }

  // --- the end -------------------------------------------------------------
  // Called when the owner drops the stream, from any thread.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (!end_) end_ = "连接已关闭";
      wake_locked();
    }
    asio::post(strand_, [self = shared_from_this()] { self->shut(); });
  }

  // On the strand: closes the socket, which ends the reader and any write.
  void shut() {
    if (closed_) return;
    closed_ = true;
    space_.cancel();
    error_code ignored;
    if (plain_ || tls_) socket().close(ignored);
    for (auto& op : sends_) complete(*op, Error{"写入失败: 连接已关闭"});
    sends_.clear();
  }

  Strand strand_;
  std::unique_ptr<asio::ssl::context> tls_context_;
  std::optional<tcp::socket> plain_;
  std::optional<asio::ssl::stream<tcp::socket>> tls_;
  ReadBuffer buffer_;

 private:
  // Shared with the callers' reads.
  std::mutex mutex_;
  std::deque<WsMessage> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t reserved_ = 0;  // deliveries posted that may take a message
  std::optional<std::string> end_;
  std::deque<std::shared_ptr<ReadOp>> waiters_;
  bool reader_parked_ = false;

  // On the strand.
  asio::steady_timer space_;
  std::deque<std::shared_ptr<SendOp>> sends_;
  std::vector<std::shared_ptr<SendOp>> in_flight_;
  std::vector<asio::const_buffer> buffers_;
  bool writing_ = false;
  std::optional<std::string> write_error_;
  bool close_sent_ = false;
  bool closed_ = false;
};

}  // namespace detail

// --- WsStream ----------------------------------------------------------------

WsStream::WsStream(std::shared_ptr<detail::Connection> connection) : connection_(std::move(connection)) {}
WsStream::WsStream(WsStream&&) noexcept = default;
WsStream& WsStream::operator=(WsStream&& other) noexcept {
  if (this != &other) {
    if (connection_) connection_->close();
    connection_ = std::move(other.connection_);
  }
  return *this;
}
WsStream::~WsStream() {
  if (connection_) connection_->close();
}

void WsStream::close() {
  if (connection_) connection_->close();
}

std::optional<Result<WsMessage>> WsStream::try_read() { return connection_->try_read(); }

asio::any_io_executor WsStream::get_executor() const { return connection_->strand_; }

std::string WsStream::encode(Opcode opcode, std::string_view payload) {
  return ws_encode_frame(static_cast<std::uint8_t>(opcode), payload, mask_key());
}

void WsStream::seal(FrameBlock& block, Opcode opcode, std::size_t size) {
  std::vector<std::uint8_t> keys(4 * block.frame_count(size));
  if (RAND_bytes(keys.data(), static_cast<int>(keys.size())) != 1) std::abort();
  block.seal(static_cast<std::uint8_t>(opcode), size, keys);
}

std::string WsStream::encode_close(std::uint16_t code, std::string_view reason) {
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  payload.append(reason.substr(0, 123));
  return ws_encode_frame(8, payload, mask_key());
}

asio::any_io_executor WsStream::executor_of(const detail::Connection& connection) { return connection.strand_; }

void WsStream::start_read(std::shared_ptr<detail::Connection> connection, asio::any_io_executor executor,
                          ReadHandler handler) {
  connection->start_read(executor, std::move(handler));
}

void WsStream::start_send(std::shared_ptr<detail::Connection> connection, std::string frame,
                          std::shared_ptr<const FrameBlock> block, bool closing, asio::any_io_executor executor,
                          SendHandler handler) {
  connection->start_send(std::move(frame), std::move(block), closing, executor, std::move(handler));
}

asio::awaitable<Result<WsMessage>> ws_read_message(WsStream& stream) { co_return co_await stream.async_read(); }

asio::awaitable<Status> ws_send_frame(WsStream& stream, Opcode opcode, std::string_view payload) {
  co_return co_await stream.async_send(opcode, payload);
}

asio::awaitable<Status> ws_send_binary(WsStream& stream, std::string_view payload) {
  co_return co_await stream.async_send_binary(payload);
}

// --- ws_connect ----------------------------------------------------------------

namespace {

using detail::Connection;

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

// What a step gives once the caller's wait is cancelled.
Error abandoned() { return Error{std::string(kAbandoned)}; }

// The base's host as the steps use it.
struct Target {
  const BaseUrl& base;
  std::string host;  // without the brackets of an IPv6 literal
  bool bracketed;
  bool is_literal;  // an address, taken as it is (in brackets only an IPv6 one)
  asio::ip::address literal;

  Error connect_failure(const std::string& why) const {
    return Error{"连接 " + base.host + ":" + std::to_string(base.port) + " 失败: " + why};
  }
};

Target target_of(const BaseUrl& base) {
  std::string host(bare_host(base.host));
  const bool bracketed = host.size() != base.host.size();
  error_code ec;
  const auto literal = asio::ip::make_address(host, ec);
  const bool is_literal = !ec && (!bracketed || literal.is_v6());
  return Target{base, std::move(host), bracketed, is_literal, literal};
}

// 1. The addresses: a literal as it is, a name through the resolver.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve(Connection& connection, const Target& target,
                                                            const asio::cancellation_state& state) {
  std::vector<tcp::endpoint> endpoints;
  if (target.is_literal) {
    endpoints.emplace_back(target.literal, target.base.port);
  } else if (target.bracketed) {
    co_return target.connect_failure("方括号里不是 IPv6 地址");
  } else {
    tcp::resolver resolver(connection.strand_);
    const auto [resolve_error, found] = co_await resolver.async_resolve(
        target.host, std::to_string(target.base.port), tcp::resolver::numeric_service, kTuple);
    if (cancelled(state)) co_return abandoned();
    if (resolve_error) co_return target.connect_failure(resolve_error.message());
    for (const auto& entry : found) endpoints.push_back(entry.endpoint());
  }
  if (endpoints.empty()) co_return target.connect_failure("could not resolve to any address");
  co_return std::move(endpoints);
}

// The first address that takes the connection; otherwise the last failure counts.
asio::awaitable<Result<tcp::socket>> connect_first(Connection& connection, const Target& target,
                                                   const std::vector<tcp::endpoint>& endpoints,
                                                   const asio::cancellation_state& state) {
  tcp::socket socket(connection.strand_);
  error_code failure;
  error_code ec;
  for (const auto& endpoint : endpoints) {
    failure = {};
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      failure = error_code(errno, boost::system::system_category());
      continue;
    }
    socket = tcp::socket(connection.strand_, endpoint.protocol(), fd);
    const auto [connect_error] = co_await socket.async_connect(endpoint, kTuple);
    if (cancelled(state)) co_return abandoned();
    if (!connect_error) break;
    failure = connect_error;
    socket.close(ec);
  }
  if (failure) co_return target.connect_failure(failure.message());
  socket.set_option(tcp::no_delay(true), ec);
  co_return std::move(socket);
}

// 3. TLS, for a host the certificate can name: an address, or a DNS name.
asio::awaitable<Status> start_tls(Connection& connection, const Target& target, tcp::socket socket,
                                  const asio::cancellation_state& state) {
  if (!target.is_literal && !is_dns_name(target.host))
    co_return Error{"非法的主机名 " + target.base.host + ": 不是合法的 DNS 名称"};
  auto context = make_tls_context();
  if (!context) co_return context.failure();
  connection.tls_context_ = std::move(context.value());
  connection.tls_.emplace(std::move(socket), *connection.tls_context_);
  if (const Status prepared = prepare_tls_session(connection.tls_->native_handle(), target.host); !prepared)
    co_return prepared.failure().with_context("非法的主机名 " + target.base.host);
  const auto [handshake_error] = co_await connection.tls_->async_handshake(asio::ssl::stream_base::client, kTuple);
  if (cancelled(state)) co_return abandoned();
  if (handshake_error) {
    const std::string verdict = verify_failure(connection.tls_->native_handle());
    co_return Error{"TLS 握手失败: " + handshake_error.message() + (verdict.empty() ? "" : "（" + verdict + "）")};
  }
  co_return Status{};
}

// 5 to 7. The request, in one write; the key that the answer must accept.
asio::awaitable<Result<std::string>> send_upgrade_request(Connection& connection, const BaseUrl& base,
                                                          const std::string& path, const HeaderList& headers,
                                                          const asio::cancellation_state& state) {
  std::string key = ws_generate_key();
  const std::string request = ws_upgrade_request(base, path, headers, key);
  const auto [write_error, sent] = co_await connection.write_all(asio::buffer(request));
  if (cancelled(state)) co_return abandoned();
  if (write_error) co_return Error{"发送握手请求失败: " + write_error.message()};
  co_return std::move(key);
}

// 8. The answer's head, taken from the buffer. The limit counts only while no
// end is found: an end that arrives in the same read as the limit's byte is taken.
asio::awaitable<Result<std::string>> read_response_head(Connection& connection,
                                                        const asio::cancellation_state& state) {
  ReadBuffer& buffer = connection.buffer_;
  std::size_t searched = 0;
  std::size_t head_size = 0;
  for (;;) {
    if (const auto end = ws_head_end(buffer.data(), searched)) {
      head_size = *end;
      break;
    }
    searched = buffer.size();
    if (buffer.size() > kResponseHeadLimit) co_return Error{"服务端响应头过长"};
    const auto [room, size] = buffer.prepare(buffer.size() + 1);
    const auto [read_error, n] = co_await connection.read_some(asio::buffer(room, size));
    if (cancelled(state)) co_return abandoned();
    if (read_error) {
      if (is_end_of_stream(read_error)) co_return Error{"握手阶段连接被关闭"};
      co_return Error{"读取握手响应失败: " + read_error.message()};
    }
    buffer.commit(n);
  }
  std::string head = decode_utf8_lossy(buffer.data().substr(0, head_size));
  buffer.consume(head_size);
  co_return std::move(head);
}

// A refused upgrade with its status and body (as much of it as arrives).
asio::awaitable<Error> refusal(Connection& connection, const UpgradeRefused& refused,
                               const asio::cancellation_state& state) {
  ReadBuffer& buffer = connection.buffer_;
  std::string_view body = buffer.data();
  if (refused.body_length) {
    co_await connection.fill(refused.body_length, "", "");
    if (cancelled(state)) co_return abandoned();
    body = buffer.data().substr(0, refused.body_length);
  }
  // 401 and 403: the server turned down who we are, not the connection.
  const bool credentials = refused.status == 401 || refused.status == 403;
  co_return Error{"HTTP " + std::to_string(refused.status) + ": " + decode_utf8_lossy(body),
                  credentials ? ErrorKind::refused : ErrorKind::other};
}

// 10 to 12. A refused upgrade, or the accept value.
asio::awaitable<Status> check_upgrade_answer(Connection& connection, const std::string& head, const std::string& key,
                                             const asio::cancellation_state& state) {
  const UpgradeVerdict verdict = ws_check_upgrade_head(head, key);
  if (const auto* refused = std::get_if<UpgradeRefused>(&verdict))
    co_return co_await refusal(connection, *refused, state);
  if (const auto* error = std::get_if<Error>(&verdict)) co_return *error;
  co_return Status{};
}

}  // namespace

asio::awaitable<Result<WsStream>> ws_connect(BaseUrl base, std::string path, HeaderList headers) {
  co_await asio::this_coro::throw_if_cancelled(false);
  // Before any connection: a header that would break its line sends nothing.
  if (const Status usable = net::check_header_fields(headers); !usable) co_return usable.failure();
  const auto state = co_await asio::this_coro::cancellation_state;
  auto connection = std::make_shared<Connection>(co_await asio::this_coro::executor);
  const Target target = target_of(base);

  auto endpoints = co_await resolve(*connection, target, state);
  if (!endpoints) co_return std::move(endpoints).failure();
  auto socket = co_await connect_first(*connection, target, endpoints.value(), state);
  if (!socket) co_return std::move(socket).failure();
  if (base.tls) {
    const Status secured = co_await start_tls(*connection, target, std::move(socket).value(), state);
    if (!secured) co_return secured.failure();
  } else {
    connection->plain_.emplace(std::move(socket).value());
  }
  auto key = co_await send_upgrade_request(*connection, base, path, headers, state);
  if (!key) co_return std::move(key).failure();
  auto head = co_await read_response_head(*connection, state);
  if (!head) co_return std::move(head).failure();
  const Status accepted = co_await check_upgrade_answer(*connection, head.value(), key.value(), state);
  if (!accepted) co_return accepted.failure();

  connection->start();
  co_return WsStream(std::move(connection));
}

}  // namespace corvix::ws
