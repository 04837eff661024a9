// One QUIC connection with one bidirectional stream on the attempt's UDP
// socket (ngtcp2 over GnuTLS). Packets, timers and the stream's send and
// receive sides run on the runtime; blocking callers wait on its state.
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "socket_util.h"
#include "tls.h"
#include "vorlink/hex.h"
#include "vorlink/session_ca.h"

namespace vorlink::detail {

inline constexpr std::size_t kQueueChunks = 8;

// What both peers agree on; tests change it to show a mismatch.
struct LinkProfile {
  std::string alpn = "zembrik-direct/1";
  std::uint8_t ready_marker = 0x5A;
  bool write_marker = true;  // false: the connector finishes the stream unwritten
  std::chrono::milliseconds open_delay{0};  // the connector's pause between handshake and stream
  std::uint64_t streams_granted = 1;  // the bidirectional streams an acceptor lets its connector open
  // The server's name, sent and verified by a connector.
  std::string server_name{direct_link_server_name};
  // The stream is the caller's from its first byte: the connector writes no marker.
  bool caller_stream = false;
  std::size_t write_queue = kQueueChunks;  // chunks a writer may queue before it waits
  // Packets as large as the route to a peer on this host carries; false: the
  // sizes and pacing of a path to another host, whatever the route.
  bool route_sized_packets = true;
};
inline constexpr std::size_t kReadChunk = 16384;
inline constexpr std::uint64_t kDefaultWriteTimeoutMs = 10'000;

class QuicEngine : public std::enable_shared_from_this<QuicEngine> {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  // Takes the socket. Starts receiving at once; before a connection exists,
  // the first valid Initial packet from `expected_peer` becomes the accepted
  // connection, and Initials from anybody else are dropped.
  static zembrik::Result<std::shared_ptr<QuicEngine>> create(boost::asio::any_io_executor executor, UniqueFd udp,
                                                             TlsConfigs tls, LinkProfile profile,
                                                             SocketAddress expected_peer);
  ~QuicEngine();
  QuicEngine(const QuicEngine&) = delete;
  QuicEngine& operator=(const QuicEngine&) = delete;

  // The set-up steps, each with its own deadline. Blocking; never call them
  // from a thread of the engine's runtime.
  zembrik::Status accept(Duration step_timeout);
  // connect() is handshake() and then open_stream(); a caller that tells a
  // handshake that did not complete from a stream that did not open calls
  // the two itself. open_stream() wants a completed handshake.
  zembrik::Status connect(const SocketAddress& peer, Duration step_timeout);
  zembrik::Status handshake(const SocketAddress& peer, Duration step_timeout);
  zembrik::Status open_stream(Duration step_timeout);

  // The byte stream (blocking).
  zembrik::Result<std::size_t> write(std::span<const std::uint8_t> bytes);
  zembrik::Result<std::size_t> read(std::span<std::uint8_t> buffer);
  void set_write_timeout_ms(std::uint64_t ms) { write_timeout_ms_.store(ms); }

  // Closes the connection with application code 0 and `reason`; once.
  void close(std::string_view reason);

  // Owners: while any holds the engine, it serves. When the last one leaves,
  // the queued writes go out, the stream is finished and the engine shuts down.
  void add_owner();
  void release_owner();
  // The stream's owner is gone: stop reading, finish writing.
  void release_stream();

 private:
  QuicEngine(boost::asio::any_io_executor executor, TlsConfigs tls, LinkProfile profile);

  // Everything below runs with mu_ held.
  void start_receive();
  void receive_waiting();
  // A blocked caller waits on the socket itself while no other one does, and
  // takes what arrives as the runtime's receive would.
  template <class Ready>
  void wait_receiving(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      if (can_receive_here()) {
        receive_here(lock);
      } else {
        changed_.wait(lock);
      }
    }
  }
  bool can_receive_here() const;
  void receive_here(std::unique_lock<std::mutex>& lock);
  void on_datagram(std::span<const std::uint8_t> packet, const SocketAddress& sender);
  void accept_initial(std::span<const std::uint8_t> packet, const SocketAddress& sender);
  int start_client(const SocketAddress& peer);
  static ngtcp2_callbacks make_callbacks(bool server);
  zembrik::Status setup_tls(bool server);
  ngtcp2_settings make_settings(const SocketAddress& peer);
  ngtcp2_transport_params make_params(bool server) const;
  void flush();
  void pace(std::size_t written, ngtcp2_tstamp ts);
  void post_flush();
  void consume_head(std::size_t bytes);
  bool queue_packet(std::size_t length, const ngtcp2_path& path);
  bool send_batch();
  ssize_t send_segmented(std::size_t at);
  ssize_t send_each(std::size_t at);
  void wait_writable();
  void arm_expiry();
  void on_expiry();
  std::string failure_text(int liberr) const;
  std::string peer_close_text() const;
  void send_close(const ngtcp2_connection_close_error& ccerr);
  void fail_connection(int liberr);
  void mark_dead(std::string text);
  void start_head_deadline();
  void arm_write_timer();
  void end_write_task(std::optional<zembrik::Error> error);
  void store_error(zembrik::Error error);
  std::optional<zembrik::Error> take_error();
  std::size_t take_read_bytes(std::span<std::uint8_t> buffer);
  void credit_consumed();
  Bytes spare_buffer();
  void append_received(std::span<const std::uint8_t> data);
  void recycle(Bytes&& buffer);
  void maybe_shutdown();
  bool unacked_all_acked() const;
  void shutdown();
  ngtcp2_tstamp now_ts() const;
  // A waiter's condition may have changed (mu_ held); wake() then notifies
  // once, after the lock is released, so nobody wakes to a held lock or for
  // nothing.
  void note_change() { wake_pending_.store(true); }
  void wake();
  struct WakeOnExit {
    explicit WakeOnExit(QuicEngine& e) : engine(e) {}
    ~WakeOnExit() { engine.wake(); }
    QuicEngine& engine;
  };

  // ngtcp2 callbacks.
  static int on_handshake_completed(ngtcp2_conn*, void* self);
  static int on_stream_open(ngtcp2_conn*, int64_t stream_id, void* self);
  static int on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t offset,
                                 const uint8_t* data, size_t length, void* self, void*);
  static int on_acked_stream_data(ngtcp2_conn*, int64_t stream_id, uint64_t offset, uint64_t length, void* self,
                                  void*);
  static int on_stream_close(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t code, void* self, void*);
  static int on_stream_reset(ngtcp2_conn*, int64_t stream_id, uint64_t final_size, uint64_t code, void* self, void*);
  static void on_rand(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*);
  static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void*);
  static ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref);

  boost::asio::any_io_executor executor_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer expiry_timer_;
  boost::asio::steady_timer write_timer_;
  boost::asio::steady_timer linger_timer_;
  TlsConfigs tls_;
  LinkProfile profile_;
  SocketAddress local_;
  SocketAddress expected_peer_;
  Clock::time_point epoch_ = Clock::now();

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::atomic<bool> wake_pending_{false};
  // A blocked caller waits on the socket itself (and on wake_fd_) rather than
  // for the runtime to hand it what arrived.
  bool caller_on_socket_ = false;
  std::atomic<bool> caller_polling_{false};
  UniqueFd wake_fd_;

  ngtcp2_conn* conn_ = nullptr;
  Session tls_session_;
  ngtcp2_crypto_conn_ref conn_ref_{};
  bool server_ = false;
  bool handshake_done_ = false;
  bool dead_ = false;          // closed, draining or failed: no more packets
  bool shut_down_ = false;     // socket closed, timers cancelled
  std::string dead_text_;
  Clock::time_point fin_time_{};
  int owners_ = 0;
  bool owned_ = false;  // no shutdown before the first owner took it
  bool lingering_ = false;
  ngtcp2_tstamp armed_expiry_ = 0;

  // Receiving.
  std::array<std::uint8_t, 65536> rx_buffer_{};
  std::int64_t stream_id_ = -1;
  bool stream_opened_ = false;
  bool stream_closed_ = false;
  std::deque<Bytes> read_chunks_;
  std::size_t read_offset_ = 0;  // into read_chunks_.front()
  bool recv_fin_ = false;
  std::optional<std::string> recv_reset_;
  bool read_released_ = false;
  std::size_t consumed_uncredited_ = 0;
  bool received_since_credit_ = false;

  // Sending.
  std::deque<Bytes> write_queue_;  // the head is being written
  std::size_t head_offset_ = 0;
  bool head_timed_ = false;
  std::optional<Clock::time_point> head_deadline_;
  bool write_timer_armed_ = false;
  Clock::time_point write_timer_at_{};
  std::deque<Bytes> unacked_;  // handed to ngtcp2, kept until acknowledged
  std::uint64_t unacked_base_ = 0;  // stream offset of unacked_.front()
  std::uint64_t acked_to_ = 0;
  bool write_task_ended_ = false;
  bool write_released_ = false;
  bool fin_wanted_ = false;
  bool fin_sent_ = false;
  std::atomic<std::uint64_t> write_timeout_ms_{kDefaultWriteTimeoutMs};
  std::size_t unpaced_bytes_ = 0;  // sent since the last pacing update
  ngtcp2_tstamp unpaced_since_ = 0;
  bool flush_posted_ = false;
  bool waiting_writable_ = false;
  std::size_t max_packet_;  // the largest datagram this connection sends
  bool paced_ = true;       // false for a peer on this host
  // Datagrams waiting to go out together (UDP_SEGMENT), all to tx_to_: the
  // first tx_used_ bytes, with room behind them for one more burst's packet.
  std::unique_ptr<std::uint8_t[]> tx_;
  std::size_t tx_used_ = 0;
  std::size_t tx_segment_ = 0;
  std::vector<std::uint8_t> tx_to_;
  bool gso_ = true;

  std::optional<zembrik::Error> error_slot_;
  std::vector<Bytes> spare_;
  std::size_t spare_bytes_ = 0;  // the capacity spare_ holds
};

}  // namespace vorlink::detail

namespace vorlink::detail {

// One owner's hold on an engine.
class EngineHandle {
 public:
  explicit EngineHandle(std::shared_ptr<QuicEngine> engine) : engine_(std::move(engine)) { engine_->add_owner(); }
  EngineHandle(const EngineHandle& other) : EngineHandle(other.engine_) {}
  EngineHandle& operator=(const EngineHandle&) = delete;
  ~EngineHandle() { engine_->release_owner(); }

  QuicEngine& engine() const { return *engine_; }

 private:
  std::shared_ptr<QuicEngine> engine_;
};

}  // namespace vorlink::detail
