#include "quic_engine.h"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>

namespace vorlink::detail {

namespace {

constexpr std::size_t kCidLength = 18;
// Packets to another host: what the path is known to carry (ngtcp2's path
// MTU discovery raises its own limit up to this).
constexpr std::size_t kWirePacket = 1500;
// Packets to a peer on this host never leave the loopback device: four of
// them fill one segmented send.
constexpr std::size_t kSameHostPacket = 16376;
constexpr std::size_t kMaxBurst = 64;     // segments of one send (UDP_SEGMENT)
constexpr std::size_t kMaxBatch = 65507;  // bytes of one send: the largest UDP payload
// A full batch and the next packet behind it.
constexpr std::size_t kTxCapacity = kMaxBatch + kSameHostPacket;
// Send quanta one flush may write: after a quantum the flush goes on while
// the congestion window allows, rather than leave the rest to the next event.
constexpr std::size_t kQuantaPerFlush = 4;
constexpr std::size_t kReceiveBatch = 64;
constexpr int kSocketBuffer = 4 << 20;
constexpr auto kFinCloseWindow = std::chrono::milliseconds(200);
constexpr auto kLinger = std::chrono::seconds(3);
// Buffers kept for reuse, by their capacity: enough for the read chunks a
// full stream window leaves queued, so that a fast stream does not take fresh
// pages from the system for every chunk.
constexpr std::size_t kSpareBytes = 8 << 20;
constexpr std::size_t kSpareCapacity = 256 * 1024;
// Consumed bytes are handed back to the peer's window in batches of this size,
// well below the window itself.
constexpr std::size_t kCreditBatch = 64 * 1024;
constexpr std::chrono::nanoseconds kPacingQuantum = std::chrono::microseconds(500);
// A caller waiting on the socket looks at the engine's state at least this
// often, whatever wakes it or not.
constexpr int kReaderPollMs = 1000;

ngtcp2_cid random_cid() {
  ngtcp2_cid cid{};
  cid.datalen = kCidLength;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid.data, kCidLength);
  return cid;
}

ngtcp2_path path_of(const SocketAddress& local, const SocketAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(local.data()));
  path.local.addrlen = static_cast<ngtcp2_socklen>(local.size());
  path.remote.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote.data()));
  path.remote.addrlen = static_cast<ngtcp2_socklen>(remote.size());
  return path;
}

using zembrik::ErrorKind;

zembrik::Error io(ErrorKind kind, std::string text) { return {std::move(text), kind}; }

}  // namespace

zembrik::Result<std::shared_ptr<QuicEngine>> QuicEngine::create(boost::asio::any_io_executor executor, UniqueFd udp,
                                                                 TlsConfigs tls, LinkProfile profile,
                                                                 SocketAddress expected_peer) {
  auto local = local_address(udp.get());
  if (!local) return local.failure();
  for (int option : {SO_RCVBUF, SO_SNDBUF}) {
    (void)::setsockopt(udp.get(), SOL_SOCKET, option, &kSocketBuffer, sizeof kSocketBuffer);
  }
  const int on = 1;
  (void)::setsockopt(udp.get(), SOL_UDP, UDP_GRO, &on, sizeof on);  // optional: fewer reads
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return zembrik::Error{last_error_text()};
  std::shared_ptr<QuicEngine> engine(new QuicEngine(std::move(executor), std::move(tls), std::move(profile)));
  engine->wake_fd_ = std::move(wake);
  engine->local_ = local.value();
  engine->expected_peer_ = std::move(expected_peer);
  boost::system::error_code ec;
  engine->socket_.assign(engine->local_.protocol(), udp.get(), ec);
  if (ec) return zembrik::Error{ec.message()};
  udp.release();
  engine->socket_.non_blocking(true, ec);
  if (ec) return zembrik::Error{ec.message()};
  std::lock_guard lock(engine->mu_);
  engine->start_receive();
  return engine;
}

QuicEngine::QuicEngine(boost::asio::any_io_executor executor, TlsConfigs tls, LinkProfile profile)
    : executor_(executor),
      socket_(executor),
      expiry_timer_(executor),
      write_timer_(executor),
      linger_timer_(executor),
      tls_(std::move(tls)),
      profile_(std::move(profile)),
      max_packet_(kWirePacket),
      tx_(std::make_unique_for_overwrite<std::uint8_t[]>(kTxCapacity)) {
  conn_ref_.get_conn = &QuicEngine::conn_of;
  conn_ref_.user_data = this;
}

QuicEngine::~QuicEngine() {
  if (conn_) ngtcp2_conn_del(conn_);
}

ngtcp2_conn* QuicEngine::conn_of(ngtcp2_crypto_conn_ref* ref) { return static_cast<QuicEngine*>(ref->user_data)->conn_; }

ngtcp2_tstamp QuicEngine::now_ts() const {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch_).count());
}

// ---- receiving ----

void QuicEngine::start_receive() {
  // A zero-byte peek: it completes at once when a datagram is already queued,
  // so none is left waiting for the next readiness edge.
  socket_.async_receive(boost::asio::mutable_buffer(), boost::asio::socket_base::message_peek,
                        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    const WakeOnExit waker(*self);
    std::unique_lock lock(self->mu_);
    if (self->shut_down_ || ec == boost::asio::error::operation_aborted) return;
    self->receive_waiting();
    if (self->shut_down_) return;
    self->flush();
    self->arm_expiry();
    self->maybe_shutdown();
    if (self->shut_down_) return;
    self->start_receive();
    lock.unlock();
  });
}

// Takes what the socket holds, a bounded number of reads; coalesced datagrams
// (UDP_GRO) are split at their segment size.
void QuicEngine::receive_waiting() {
  // Before the stream exists, a packet may lift the peer's stream limit that
  // connect() waits on, with no callback to say so.
  if (stream_id_ < 0) note_change();
  received_since_credit_ = true;
  for (std::size_t i = 0; i < kReceiveBatch && !shut_down_; ++i) {
    SocketAddress sender;
    iovec iov{rx_buffer_.data(), rx_buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_name = sender.data();
    msg.msg_namelen = static_cast<socklen_t>(sender.capacity());
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket_.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) return;
    sender.resize(msg.msg_namelen);
    std::size_t segment = static_cast<std::size_t>(n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
        int size = 0;
        std::memcpy(&size, CMSG_DATA(c), sizeof size);
        if (size > 0) segment = static_cast<std::size_t>(size);
      }
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(n) && !shut_down_; at += segment) {
      on_datagram(std::span(rx_buffer_.data() + at, std::min(segment, static_cast<std::size_t>(n) - at)), sender);
    }
  }
}

// A caller takes the socket while no other one holds it and the connection
// still carries packets.
bool QuicEngine::can_receive_here() const { return !caller_on_socket_ && conn_ && !dead_ && !shut_down_; }

// Waits, without the lock, until the socket holds a datagram, wake() is
// called or kReaderPollMs pass; then takes what arrived as the runtime's
// receive would. The runtime's receive stays armed: whoever takes the lock
// first takes the datagrams.
void QuicEngine::receive_here(std::unique_lock<std::mutex>& lock) {
  caller_on_socket_ = true;
  caller_polling_.store(true);
  std::array<pollfd, 2> fds{{{socket_.native_handle(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}}};
  lock.unlock();
  (void)::poll(fds.data(), fds.size(), kReaderPollMs);
  caller_polling_.store(false);
  std::uint64_t count = 0;
  if (fds[1].revents & POLLIN) (void)::read(wake_fd_.get(), &count, sizeof count);
  lock.lock();
  caller_on_socket_ = false;
  // An error queued on the socket (an ICMP answer) is taken by the receive too.
  if (shut_down_ || !(fds[0].revents & (POLLIN | POLLERR))) return;
  receive_waiting();
  if (shut_down_) return;
  flush();
  arm_expiry();
  maybe_shutdown();
}

void QuicEngine::on_datagram(std::span<const std::uint8_t> packet, const SocketAddress& sender) {
  ngtcp2_version_cid vc{};
  const int decoded = ngtcp2_pkt_decode_version_cid(&vc, packet.data(), packet.size(), kCidLength);
  if (decoded != 0 && decoded != NGTCP2_ERR_VERSION_NEGOTIATION) return;  // punches and strays
  if (!conn_) {
    accept_initial(packet, sender);
    return;
  }
  if (dead_) return;
  const ngtcp2_path path = path_of(local_, sender);
  ngtcp2_pkt_info info{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), now_ts());
  if (rv == 0) return;
  if (rv == NGTCP2_ERR_DRAINING) {
    mark_dead(peer_close_text());
  } else if (rv == NGTCP2_ERR_DROP_CONN) {
    mark_dead(ngtcp2_strerror(rv));  // dropped without a word to the peer
  } else if (ngtcp2_err_is_fatal(rv) || rv == NGTCP2_ERR_CRYPTO) {
    fail_connection(rv);
  }
}

void QuicEngine::accept_initial(std::span<const std::uint8_t> packet, const SocketAddress& sender) {
  if (!same_sender(sender, expected_peer_)) return;  // the one slot is the rendezvous peer's
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, packet.data(), packet.size()) != 0) return;
  server_ = true;
  const ngtcp2_path path = path_of(local_, sender);
  const ngtcp2_cid scid = random_cid();
  ngtcp2_settings settings = make_settings(sender);
  ngtcp2_transport_params params = make_params(true);
  params.original_dcid = hd.dcid;
  const ngtcp2_callbacks callbacks = make_callbacks(true);
  if (int rv = ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path, hd.version, &callbacks, &settings, &params,
                                      nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    return;
  }
  note_change();
  if (auto tls = setup_tls(true); !tls) {
    mark_dead(tls.error());
    return;
  }
  ngtcp2_pkt_info info{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), now_ts());
  if (rv == 0) return;
  if (ngtcp2_err_is_fatal(rv) || rv == NGTCP2_ERR_CRYPTO) {
    fail_connection(rv);
    return;
  }
  // A first packet ngtcp2 refused (a cut-off datagram, say) leaves a
  // connection without keys, which must send nothing: the slot stays free.
  ngtcp2_conn_del(conn_);
  conn_ = nullptr;
  tls_session_.reset();
  server_ = false;
}

int QuicEngine::start_client(const SocketAddress& peer) {
  const ngtcp2_path path = path_of(local_, peer);
  const ngtcp2_cid dcid = random_cid();
  const ngtcp2_cid scid = random_cid();
  ngtcp2_settings settings = make_settings(peer);
  ngtcp2_transport_params params = make_params(false);
  const ngtcp2_callbacks callbacks = make_callbacks(false);
  if (int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings,
                                      &params, nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    return rv;
  }
  return 0;
}

ngtcp2_callbacks QuicEngine::make_callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = &QuicEngine::on_rand;
  cb.get_new_connection_id = &QuicEngine::on_new_connection_id;
  cb.handshake_completed = &QuicEngine::on_handshake_completed;
  cb.stream_open = &QuicEngine::on_stream_open;
  cb.recv_stream_data = &QuicEngine::on_recv_stream_data;
  cb.acked_stream_data_offset = &QuicEngine::on_acked_stream_data;
  cb.stream_close = &QuicEngine::on_stream_close;
  cb.stream_reset = &QuicEngine::on_stream_reset;
  return cb;
}

ngtcp2_settings QuicEngine::make_settings(const SocketAddress& peer) {
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now_ts();
  const auto payload = profile_.route_sized_packets ? same_host_udp_payload(peer) : std::nullopt;
  if (payload && *payload > kWirePacket) {
    // No path to discover, no queue on the way to spread bursts for: the
    // route's own limit holds from the first packet, and nothing is paced.
    max_packet_ = std::min(*payload, kSameHostPacket);
    settings.max_tx_udp_payload_size = max_packet_;
    settings.no_tx_udp_payload_size_shaping = 1;
    paced_ = false;
  }
  // Cubic caps its window at a multiple of delivery rate times the smallest
  // RTT ever seen; where the RTT is mostly the peers' own packet processing
  // (this host, a fast LAN) that cap holds the window near 64 KiB for good.
  settings.cc_algo = NGTCP2_CC_ALGO_BBR2;
  settings.max_window = 24 << 20;
  settings.max_stream_window = 16 << 20;
  return settings;
}

ngtcp2_transport_params QuicEngine::make_params(bool server) const {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = 1 << 20;
  params.initial_max_stream_data_bidi_remote = 1 << 20;
  params.initial_max_data = 2 << 20;
  params.initial_max_streams_bidi = server ? profile_.streams_granted : 0;
  params.initial_max_streams_uni = 0;
  params.max_idle_timeout = 30 * NGTCP2_SECONDS;
  return params;
}

zembrik::Status QuicEngine::setup_tls(bool server) {
  gnutls_session_t raw = nullptr;
  const unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA;
  if (int rc = gnutls_init(&raw, flags); rc < 0) return zembrik::Error{gnutls_text(rc)};
  tls_session_.reset(raw);
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(raw)
                                : ngtcp2_crypto_gnutls_configure_client_session(raw);
  if (configured != 0) return zembrik::Error{"quic tls session set-up failed"};
  if (int rc = gnutls_priority_set_direct(raw, kTlsPriority, nullptr); rc < 0) return zembrik::Error{gnutls_text(rc)};
  if (int rc = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, server ? tls_.server.get() : tls_.client.get());
      rc < 0) {
    return zembrik::Error{gnutls_text(rc)};
  }
  const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(profile_.alpn.data()),
                            static_cast<unsigned>(profile_.alpn.size())};
  if (server) {
    gnutls_certificate_server_set_request(raw, GNUTLS_CERT_REQUIRE);
    gnutls_session_set_verify_cert(raw, nullptr, 0);
    gnutls_alpn_set_protocols(raw, &alpn, 1, GNUTLS_ALPN_MANDATORY);
  } else {
    // GnuTLS keeps the name's pointer: the profile outlives the session.
    gnutls_server_name_set(raw, GNUTLS_NAME_DNS, profile_.server_name.data(), profile_.server_name.size());
    gnutls_session_set_verify_cert(raw, profile_.server_name.c_str(), 0);
    gnutls_alpn_set_protocols(raw, &alpn, 1, 0);
  }
  gnutls_session_set_ptr(raw, &conn_ref_);
  ngtcp2_conn_set_tls_native_handle(conn_, raw);
  ngtcp2_conn_set_keep_alive_timeout(conn_, 10 * NGTCP2_SECONDS);
  return {};
}

// ---- sending ----

void QuicEngine::flush() {
  if (!conn_ || dead_ || shut_down_) return;
  if (tx_used_ > 0 && !send_batch()) return;
  // Handshake packets keep the size every path carries.
  const std::size_t max_udp =
      std::min(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), handshake_done_ ? max_packet_ : kWirePacket);
  const std::size_t burst =
      kQuantaPerFlush * std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / max_udp, 1, kMaxBurst);
  const ngtcp2_tstamp ts = now_ts();
  bool stream_blocked = false;
  std::size_t written = 0;
  for (std::size_t sent = 0; sent < burst;) {
    ngtcp2_vec data{};
    std::size_t data_count = 0;
    std::int64_t stream = -1;
    std::uint32_t flags = 0;
    if (!stream_blocked && stream_id_ >= 0 && !fin_sent_) {
      if (!write_queue_.empty()) {
        data = {write_queue_.front().data() + head_offset_, write_queue_.front().size() - head_offset_};
        data_count = 1;
        stream = stream_id_;
      } else if (fin_wanted_) {
        stream = stream_id_;
        flags = NGTCP2_WRITE_STREAM_FLAG_FIN;
      }
    }
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info info{};
    ngtcp2_ssize accepted = -1;
    // Written where it joins the batch: no copy between ngtcp2 and the socket.
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &info, tx_.get() + tx_used_, max_udp, &accepted,
                                                     flags, stream, &data, data_count, ts);
    if (n < 0) {
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        stream_blocked = true;
        continue;
      }
      fail_connection(static_cast<int>(n));
      return;
    }
    if (stream >= 0 && accepted >= 0) {
      if (flags & NGTCP2_WRITE_STREAM_FLAG_FIN) fin_sent_ = true;
      if (accepted > 0) consume_head(static_cast<std::size_t>(accepted));
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
    if (!queue_packet(static_cast<std::size_t>(n), ps.path)) break;
    ++sent;
  }
  if (tx_used_ > 0) (void)send_batch();
  pace(written, ts);
}

// Pacing in spells of up to kPacingQuantum: ngtcp2 adds up the bytes sent
// since its last pacing update, and the update holds back for all of them. The
// update comes once the bytes owe a quantum's wait, or once the spell is a
// quantum old (sparse small writes then owe microseconds). On a fast path
// (loopback, LAN) a wait after every burst would cost a timer round trip for a
// few microseconds of spacing.
void QuicEngine::pace(std::size_t written, ngtcp2_tstamp ts) {
  if (!paced_) return;
  if (written > 0 && unpaced_bytes_ == 0) unpaced_since_ = ts;
  unpaced_bytes_ += written;
  if (unpaced_bytes_ == 0) return;
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  const double rtt_ns = static_cast<double>(std::max<ngtcp2_duration>(stat.smoothed_rtt, 1));
  const double per_ns = stat.pacing_rate > 0 ? stat.pacing_rate : static_cast<double>(stat.cwnd) / rtt_ns;
  const auto quantum = static_cast<ngtcp2_duration>(kPacingQuantum.count());
  const bool owes_a_quantum = static_cast<double>(unpaced_bytes_) >= per_ns * static_cast<double>(quantum);
  if (!owes_a_quantum && ts - unpaced_since_ < quantum) return;
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  unpaced_bytes_ = 0;
}

// Adds the packet just written after the batch (`length` bytes at tx_used_)
// to that batch of equal-sized datagrams to one address; a shorter one ends
// the batch. False when the socket is full (the packet is then dropped, and
// QUIC's recovery sends its data again).
bool QuicEngine::queue_packet(std::size_t length, const ngtcp2_path& path) {
  const bool same_target = tx_used_ > 0 && tx_to_.size() == path.remote.addrlen &&
                           std::memcmp(tx_to_.data(), path.remote.addr, path.remote.addrlen) == 0;
  if (tx_used_ > 0 && (!same_target || length > tx_segment_ || tx_used_ % tx_segment_ != 0)) {
    const std::size_t batch = tx_used_;
    if (!send_batch()) return false;
    std::memmove(tx_.get(), tx_.get() + batch, length);  // rare: the packet now starts a batch of its own
  }
  if (tx_used_ == 0) {
    tx_segment_ = length;
    tx_to_.resize(path.remote.addrlen);
    std::memcpy(tx_to_.data(), path.remote.addr, path.remote.addrlen);
  }
  tx_used_ += length;
  if (length < tx_segment_ || tx_used_ >= kMaxBurst * tx_segment_ || tx_used_ + tx_segment_ > kMaxBatch) {
    return send_batch();
  }
  return true;
}

bool QuicEngine::send_batch() {
  std::size_t at = 0;
  while (at < tx_used_) {
    const std::size_t rest = tx_used_ - at;
    const ssize_t sent = gso_ ? send_segmented(at) : send_each(at);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (at > 0) std::memmove(tx_.get(), tx_.get() + at, rest);
        tx_used_ -= at;
        wait_writable();
        return false;
      }
      if (gso_ && rest > tx_segment_ && (errno == EIO || errno == EINVAL)) {
        gso_ = false;  // no segmentation offload here: one datagram per message
        continue;
      }
      // Any other error loses the datagrams of this call; QUIC recovers them.
      at += gso_ ? rest : std::min(rest, tx_segment_);
      continue;
    }
    at += static_cast<std::size_t>(sent);
  }
  tx_used_ = 0;
  return true;
}

// The batch from `at` as one datagram the kernel cuts at tx_segment_
// (UDP_SEGMENT). The bytes sent, or -1 with errno.
ssize_t QuicEngine::send_segmented(std::size_t at) {
  const std::size_t length = tx_used_ - at;
  iovec iov{tx_.get() + at, length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  msghdr msg{};
  msg.msg_name = tx_to_.data();
  msg.msg_namelen = static_cast<socklen_t>(tx_to_.size());
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (length > tx_segment_) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto segment = static_cast<std::uint16_t>(tx_segment_);
    std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
  }
  if (::sendmsg(socket_.native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return -1;
  return static_cast<ssize_t>(length);
}

// The batch from `at` as one datagram per segment, all in one sendmmsg. The
// bytes of the datagrams sent, or -1 with errno when the first was not.
ssize_t QuicEngine::send_each(std::size_t at) {
  std::array<mmsghdr, kMaxBurst + 1> messages{};
  std::array<iovec, kMaxBurst + 1> iovs{};
  unsigned count = 0;
  for (std::size_t offset = at; offset < tx_used_ && count < messages.size(); offset += tx_segment_, ++count) {
    iovs[count] = {tx_.get() + offset, std::min(tx_segment_, tx_used_ - offset)};
    msghdr& msg = messages[count].msg_hdr;
    msg.msg_name = tx_to_.data();
    msg.msg_namelen = static_cast<socklen_t>(tx_to_.size());
    msg.msg_iov = &iovs[count];
    msg.msg_iovlen = 1;
  }
  const int sent = ::sendmmsg(socket_.native_handle(), messages.data(), count, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent <= 0) return -1;
  std::size_t bytes = 0;
  for (int i = 0; i < sent; ++i) bytes += iovs[static_cast<std::size_t>(i)].iov_len;
  return static_cast<ssize_t>(bytes);
}

void QuicEngine::consume_head(std::size_t bytes) {
  head_offset_ += bytes;
  if (head_offset_ < write_queue_.front().size()) return;
  unacked_.push_back(std::move(write_queue_.front()));
  write_queue_.pop_front();
  head_offset_ = 0;
  head_timed_ = false;
  if (!write_queue_.empty()) {
    start_head_deadline();
  } else if (write_released_) {
    end_write_task(std::nullopt);
  }
  note_change();
}

void QuicEngine::wait_writable() {
  if (waiting_writable_) return;
  waiting_writable_ = true;
  socket_.async_wait(boost::asio::socket_base::wait_write, [self = shared_from_this()](const boost::system::error_code& ec) {
    const WakeOnExit waker(*self);
    std::unique_lock lock(self->mu_);
    self->waiting_writable_ = false;
    if (ec || self->shut_down_) return;
    self->flush();
    self->arm_expiry();
    lock.unlock();
  });
}

void QuicEngine::post_flush() {
  if (flush_posted_ || shut_down_) return;
  flush_posted_ = true;
  boost::asio::post(executor_, [self = shared_from_this()] {
    const WakeOnExit waker(*self);
    std::unique_lock lock(self->mu_);
    self->flush_posted_ = false;
    if (self->shut_down_) return;
    self->credit_consumed();
    self->flush();
    self->arm_expiry();
    lock.unlock();
  });
}

void QuicEngine::arm_expiry() {
  if (!conn_ || dead_ || shut_down_) return;
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // A timer set no later than the expiry stays: when it fires, on_expiry looks
  // again. Setting it anew for every packet would cost a system call each time.
  if (expiry == UINT64_MAX || (armed_expiry_ != 0 && armed_expiry_ <= expiry)) return;
  armed_expiry_ = expiry;
  expiry_timer_.expires_at(epoch_ + std::chrono::nanoseconds(expiry));
  expiry_timer_.async_wait([self = shared_from_this(), expiry](const boost::system::error_code& ec) {
    if (ec) return;
    const WakeOnExit waker(*self);
    std::unique_lock lock(self->mu_);
    if (self->shut_down_ || self->armed_expiry_ != expiry) return;
    self->armed_expiry_ = 0;
    self->on_expiry();
    lock.unlock();
  });
}

void QuicEngine::on_expiry() {
  if (!conn_ || dead_) return;
  if (now_ts() < ngtcp2_conn_get_expiry(conn_)) {
    arm_expiry();
    return;
  }
  const int rv = ngtcp2_conn_handle_expiry(conn_, now_ts());
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    mark_dead("idle timeout");
    return;
  }
  if (rv != 0) {
    fail_connection(rv);
    return;
  }
  flush();
  arm_expiry();
}

// ---- failure and close ----

std::string QuicEngine::failure_text(int liberr) const {
  std::string text = ngtcp2_strerror(liberr);
  // The verification verdict only once the peer has shown a certificate: a
  // handshake refused before that (ALPN, version) was never verified.
  unsigned peer_certificates = 0;
  if (tls_session_) (void)gnutls_certificate_get_peers(tls_session_.get(), &peer_certificates);
  if (peer_certificates > 0) {
    const unsigned status = gnutls_session_get_verify_cert_status(tls_session_.get());
    gnutls_datum_t printed{};
    if (status != 0 && gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &printed, 0) >= 0) {
      const Bytes bytes = take_datum(printed);
      text += ": " + std::string(bytes.begin(), bytes.end());
    }
  }
  if (const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_); alert != 0) {
    const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
    text += std::string(": TLS alert ") + (name ? name : std::to_string(alert).c_str());
  }
  return text;
}

// "connection closed by peer", with the reason the peer gave and its code when not 0.
std::string QuicEngine::peer_close_text() const {
  std::string text = "connection closed by peer";
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
  if (ccerr.reasonlen > 0) {
    text += ": ";
    // The peer's bytes go into log lines: printable ASCII only.
    for (std::size_t i = 0; i < ccerr.reasonlen; ++i) {
      const auto c = static_cast<char>(ccerr.reason[i]);
      text += c >= 0x20 && c <= 0x7e ? c : '?';
    }
  }
  if (ccerr.error_code != 0) text += " (code " + std::to_string(ccerr.error_code) + ")";
  return text;
}

void QuicEngine::send_close(const ngtcp2_connection_close_error& ccerr) {
  tx_used_ = 0;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &info, tx_.get(), max_packet_, &ccerr,
                                                            now_ts());
  if (n > 0 && queue_packet(static_cast<std::size_t>(n), ps.path)) (void)send_batch();
  tx_used_ = 0;
}

void QuicEngine::fail_connection(int liberr) {
  if (dead_) return;
  const std::string text = failure_text(liberr);
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  if (liberr == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
  }
  send_close(ccerr);
  mark_dead(text);
}

void QuicEngine::close(std::string_view reason) {
  {
    std::lock_guard lock(mu_);
    if (!conn_ || dead_ || shut_down_) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(
        &ccerr, 0, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    send_close(ccerr);
    mark_dead("connection closed locally");
  }
  note_change();
  wake();
}

void QuicEngine::mark_dead(std::string text) {
  if (dead_) return;
  dead_ = true;
  dead_text_ = std::move(text);
  expiry_timer_.cancel();
  if (stream_id_ >= 0 && !read_released_) {
    if (!recv_fin_) {
      store_error(io(ErrorKind::aborted, "直连读: " + dead_text_));
    } else if (Clock::now() - fin_time_ <= kFinCloseWindow) {
      store_error(io(ErrorKind::aborted, "直连连接已关闭: " + dead_text_));
    }
  }
  if (!write_queue_.empty()) {
    end_write_task(io(ErrorKind::aborted, "直连写: " + dead_text_));
  } else {
    end_write_task(std::nullopt);
  }
  note_change();
  maybe_shutdown();
}

// ---- the write task ----

// The head chunk has the write time-out to leave the queue from when it became
// the head. One timer serves every head: it is armed when none is (or for a
// nearer deadline), and when it fires before the current head's deadline it
// waits again for that one.
void QuicEngine::start_head_deadline() {
  if (write_queue_.empty() || head_timed_) return;
  head_timed_ = true;
  const std::uint64_t ms = write_timeout_ms_.load();
  if (ms == 0) {
    head_deadline_.reset();
    return;
  }
  head_deadline_ = Clock::now() + std::chrono::milliseconds(ms);
  // A shorter time-out than the one the timer waits for takes it over.
  if (!write_timer_armed_ || *head_deadline_ < write_timer_at_) arm_write_timer();
}

void QuicEngine::arm_write_timer() {
  write_timer_armed_ = true;
  write_timer_at_ = *head_deadline_;
  write_timer_.expires_at(write_timer_at_);
  write_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    const WakeOnExit waker(*self);
    std::unique_lock lock(self->mu_);
    self->write_timer_armed_ = false;
    if (self->shut_down_ || self->write_task_ended_ || self->write_queue_.empty() || !self->head_deadline_) return;
    if (Clock::now() < *self->head_deadline_) {
      self->arm_write_timer();
      return;
    }
    self->end_write_task(io(ErrorKind::timed_out, "直连写超时"));
    self->flush();
    self->arm_expiry();
    lock.unlock();
  });
}

void QuicEngine::end_write_task(std::optional<zembrik::Error> error) {
  if (write_task_ended_) return;
  write_task_ended_ = true;
  if (error) store_error(std::move(*error));
  // ngtcp2 may still hold pointers into a partly written head: keep its bytes.
  if (!write_queue_.empty() && head_offset_ > 0) unacked_.push_back(std::move(write_queue_.front()));
  write_queue_.clear();
  head_offset_ = 0;
  write_timer_.cancel();
  write_timer_armed_ = false;
  fin_wanted_ = true;
  note_change();
  if (!shut_down_) post_flush();
}

void QuicEngine::store_error(zembrik::Error error) {
  if (!error_slot_) error_slot_ = std::move(error);
  note_change();
}

void QuicEngine::wake() {
  if (!wake_pending_.exchange(false)) return;
  changed_.notify_all();
  if (caller_polling_.load()) {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_.get(), &one, sizeof one);
  }
}

std::optional<zembrik::Error> QuicEngine::take_error() {
  std::optional<zembrik::Error> error = std::move(error_slot_);
  error_slot_.reset();
  return error;
}

zembrik::Result<std::size_t> QuicEngine::write(std::span<const std::uint8_t> bytes) {
  const WakeOnExit waker(*this);
  std::unique_lock lock(mu_);
  if (auto error = take_error()) return std::move(*error);
  if (bytes.empty()) return std::size_t{0};
  // The copy is made outside the lock: the runtime goes on sending meanwhile.
  Bytes chunk = spare_buffer();
  lock.unlock();
  chunk.assign(bytes.begin(), bytes.end());
  lock.lock();
  wait_receiving(lock, [&] { return write_queue_.size() < profile_.write_queue || write_task_ended_; });
  if (write_task_ended_) {
    if (auto error = take_error()) return std::move(*error);
    return io(ErrorKind::aborted, "直连写任务已关闭");
  }
  write_queue_.push_back(std::move(chunk));
  start_head_deadline();
  // Send what the window allows now; the rest goes as acknowledgements open it.
  flush();
  arm_expiry();
  return bytes.size();
}

// ---- the read side ----

zembrik::Result<std::size_t> QuicEngine::read(std::span<std::uint8_t> buffer) {
  const WakeOnExit waker(*this);
  std::unique_lock lock(mu_);
  if (auto error = take_error()) return std::move(*error);
  wait_receiving(lock, [&] { return !read_chunks_.empty() || recv_fin_ || recv_reset_ || dead_; });
  if (read_chunks_.empty()) {
    if (auto error = take_error()) return std::move(*error);
    return std::size_t{0};
  }
  return take_read_bytes(buffer);
}

std::size_t QuicEngine::take_read_bytes(std::span<std::uint8_t> buffer) {
  const Bytes& chunk = read_chunks_.front();
  const std::size_t n = std::min(buffer.size(), chunk.size() - read_offset_);
  std::memcpy(buffer.data(), chunk.data() + read_offset_, n);
  read_offset_ += n;
  if (read_offset_ == chunk.size()) {
    recycle(std::move(read_chunks_.front()));
    read_chunks_.pop_front();
    read_offset_ = 0;
  }
  consumed_uncredited_ += n;
  if (consumed_uncredited_ >= kCreditBatch) {
    credit_consumed();
    // While packets come in, the sends that answer them carry the wider
    // window; a quiet receive side may be a sender waiting for it.
    if (!received_since_credit_) post_flush();
    received_since_credit_ = false;
  }
  return n;
}

void QuicEngine::credit_consumed() {
  if (consumed_uncredited_ == 0 || !conn_ || dead_ || stream_id_ < 0) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, stream_id_, consumed_uncredited_);
  ngtcp2_conn_extend_max_offset(conn_, consumed_uncredited_);
  consumed_uncredited_ = 0;
}

// Chunk buffers are reused: a stream moves many of them per second.
Bytes QuicEngine::spare_buffer() {
  if (spare_.empty()) return {};
  Bytes buffer = std::move(spare_.back());
  spare_.pop_back();
  spare_bytes_ -= buffer.capacity();
  buffer.clear();
  return buffer;
}

// Stream data joins the last chunk until that holds kReadChunk bytes, as one
// read of that size from the stream would take it: one chunk per packet would
// make the reader pay a wake-up for every 1,200 bytes.
void QuicEngine::append_received(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    if (read_chunks_.empty() || read_chunks_.back().size() >= kReadChunk) {
      read_chunks_.push_back(spare_buffer());
      read_chunks_.back().reserve(kReadChunk);
    }
    Bytes& chunk = read_chunks_.back();
    const std::size_t n = std::min(kReadChunk - chunk.size(), data.size());
    chunk.insert(chunk.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    data = data.subspan(n);
  }
}

void QuicEngine::recycle(Bytes&& buffer) {
  if (buffer.capacity() > kSpareCapacity || spare_bytes_ + buffer.capacity() > kSpareBytes) return;
  spare_bytes_ += buffer.capacity();
  spare_.push_back(std::move(buffer));
}

// ---- set-up steps ----

zembrik::Status QuicEngine::accept(Duration step_timeout) {
  const WakeOnExit waker(*this);
  std::unique_lock lock(mu_);
  const auto step = [&](auto ready) { return changed_.wait_until(lock, Clock::now() + step_timeout, ready); };
  if (!step([&] { return conn_ != nullptr || shut_down_; })) return io(ErrorKind::timed_out, "accept 超时");
  if (!conn_) return io(ErrorKind::aborted, "endpoint 已关闭");
  if (!step([&] { return handshake_done_ || dead_; })) return io(ErrorKind::timed_out, "incoming 握手超时");
  if (!handshake_done_) return io(ErrorKind::refused, "incoming 握手: " + dead_text_);
  if (!step([&] { return stream_opened_ || dead_; })) return io(ErrorKind::timed_out, "accept_bi 超时");
  if (!stream_opened_) return io(ErrorKind::refused, "accept_bi: " + dead_text_);
  if (!step([&] { return !read_chunks_.empty() || recv_fin_ || recv_reset_ || dead_; })) {
    return io(ErrorKind::timed_out, "读就绪标记超时");
  }
  if (read_chunks_.empty()) {
    const std::string why = recv_reset_ ? *recv_reset_ : dead_ ? dead_text_ : "stream ended before its first byte";
    return io(ErrorKind::invalid_data, "读就绪标记: " + why);
  }
  std::uint8_t marker = 0;
  take_read_bytes(std::span(&marker, 1));
  if (marker != profile_.ready_marker) return io(ErrorKind::invalid_data, "就绪标记不匹配");
  return {};
}

zembrik::Status QuicEngine::connect(const SocketAddress& peer, Duration step_timeout) {
  if (auto shaken = handshake(peer, step_timeout); !shaken) return shaken;
  return open_stream(step_timeout);
}

zembrik::Status QuicEngine::handshake(const SocketAddress& peer, Duration step_timeout) {
  const WakeOnExit waker(*this);
  std::unique_lock lock(mu_);
  if (conn_) return io(ErrorKind::refused, "直连发起失败: endpoint already carries a connection");
  if (int rv = start_client(peer); rv != 0) {
    return io(ErrorKind::refused, std::string("直连发起失败: ") + ngtcp2_strerror(rv));
  }
  if (auto tls = setup_tls(false); !tls) return io(ErrorKind::refused, "直连发起失败: " + tls.error());
  flush();
  arm_expiry();
  if (!changed_.wait_until(lock, Clock::now() + step_timeout, [&] { return handshake_done_ || dead_; })) {
    return io(ErrorKind::timed_out, "直连握手超时");
  }
  if (!handshake_done_) return io(ErrorKind::refused, "直连握手: " + dead_text_);
  return {};
}

zembrik::Status QuicEngine::open_stream(Duration step_timeout) {
  const WakeOnExit waker(*this);
  std::unique_lock lock(mu_);
  if (!handshake_done_) return io(ErrorKind::refused, "open_bi: no completed handshake");
  const auto step = [&](auto ready) { return changed_.wait_until(lock, Clock::now() + step_timeout, ready); };
  if (profile_.open_delay > Duration::zero()) changed_.wait_for(lock, profile_.open_delay, [&] { return dead_; });
  int opened = NGTCP2_ERR_STREAM_ID_BLOCKED;
  const bool ready = step([&] {
    if (dead_) return true;
    std::int64_t id = -1;
    opened = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
    if (opened == 0) stream_id_ = id;
    return opened != NGTCP2_ERR_STREAM_ID_BLOCKED;
  });
  if (!ready) return io(ErrorKind::timed_out, "open_bi 超时");
  if (dead_) return io(ErrorKind::refused, "open_bi: " + dead_text_);
  if (opened != 0) return io(ErrorKind::refused, std::string("open_bi: ") + ngtcp2_strerror(opened));
  if (profile_.caller_stream) {
    // The caller's first write opens the stream's bytes.
  } else if (profile_.write_marker) {
    write_queue_.emplace_back(1, profile_.ready_marker);
    start_head_deadline();
  } else {
    fin_wanted_ = true;
  }
  post_flush();
  return {};
}

// ---- owners and shutdown ----

void QuicEngine::add_owner() {
  std::lock_guard lock(mu_);
  ++owners_;
  owned_ = true;
}

void QuicEngine::release_owner() {
  {
    std::lock_guard lock(mu_);
    --owners_;
    maybe_shutdown();
  }
  note_change();
  wake();
}

void QuicEngine::release_stream() {
  {
    std::lock_guard lock(mu_);
    read_released_ = true;
    write_released_ = true;
    for (const Bytes& chunk : read_chunks_) consumed_uncredited_ += chunk.size();
    consumed_uncredited_ -= read_offset_;
    read_chunks_.clear();
    read_offset_ = 0;
    if (conn_ && !dead_ && stream_id_ >= 0) ngtcp2_conn_shutdown_stream_read(conn_, stream_id_, 0);
    if (write_queue_.empty()) end_write_task(std::nullopt);
    post_flush();
  }
  note_change();
  wake();
}

void QuicEngine::maybe_shutdown() {
  if (!owned_ || owners_ > 0 || shut_down_) return;
  const bool streaming = conn_ && !dead_ && handshake_done_ && stream_id_ >= 0;
  if (streaming && !stream_closed_ && !(write_task_ended_ && fin_sent_ && unacked_all_acked())) {
    if (!lingering_) {
      lingering_ = true;
      linger_timer_.expires_after(kLinger);
      linger_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec) return;
        const WakeOnExit waker(*self);
        std::lock_guard lock(self->mu_);
        self->shutdown();
      });
    }
    return;
  }
  shutdown();
}

bool QuicEngine::unacked_all_acked() const {
  std::uint64_t end = unacked_base_;
  for (const Bytes& chunk : unacked_) end += chunk.size();
  return acked_to_ >= end;
}

void QuicEngine::shutdown() {
  if (shut_down_) return;
  if (conn_ && !dead_) {
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
    send_close(ccerr);
    dead_ = true;
    dead_text_ = "connection closed locally";
  }
  shut_down_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  expiry_timer_.cancel();
  write_timer_.cancel();
  write_timer_armed_ = false;
  linger_timer_.cancel();
  note_change();
}

// ---- ngtcp2 callbacks (mu_ is held: they run inside read_pkt and write) ----

int QuicEngine::on_handshake_completed(ngtcp2_conn*, void* self) {
  static_cast<QuicEngine*>(self)->handshake_done_ = true;
  static_cast<QuicEngine*>(self)->note_change();
  return 0;
}

int QuicEngine::on_stream_open(ngtcp2_conn* conn, int64_t stream_id, void* self) {
  auto* engine = static_cast<QuicEngine*>(self);
  if (engine->stream_id_ < 0 && ngtcp2_is_bidi_stream(stream_id) && !ngtcp2_conn_is_local_stream(conn, stream_id)) {
    engine->stream_id_ = stream_id;
    engine->stream_opened_ = true;
    engine->note_change();
  }
  return 0;
}

int QuicEngine::on_recv_stream_data(ngtcp2_conn* conn, uint32_t flags, int64_t stream_id, uint64_t,
                                    const uint8_t* data, size_t length, void* self, void*) {
  auto* engine = static_cast<QuicEngine*>(self);
  if (stream_id != engine->stream_id_ || engine->read_released_) {
    ngtcp2_conn_extend_max_stream_offset(conn, stream_id, length);
    ngtcp2_conn_extend_max_offset(conn, length);
  } else if (length > 0) {
    engine->append_received(std::span(data, length));
    engine->note_change();
  }
  if (stream_id == engine->stream_id_ && (flags & NGTCP2_STREAM_DATA_FLAG_FIN)) {
    engine->recv_fin_ = true;
    engine->fin_time_ = Clock::now();
    engine->note_change();
  }
  return 0;
}

int QuicEngine::on_acked_stream_data(ngtcp2_conn*, int64_t stream_id, uint64_t offset, uint64_t length, void* self,
                                     void*) {
  auto* engine = static_cast<QuicEngine*>(self);
  if (stream_id != engine->stream_id_) return 0;
  engine->acked_to_ = std::max(engine->acked_to_, offset + length);
  while (!engine->unacked_.empty() && engine->unacked_base_ + engine->unacked_.front().size() <= engine->acked_to_) {
    engine->unacked_base_ += engine->unacked_.front().size();
    engine->recycle(std::move(engine->unacked_.front()));
    engine->unacked_.pop_front();
  }
  return 0;
}

int QuicEngine::on_stream_close(ngtcp2_conn*, uint32_t, int64_t stream_id, uint64_t, void* self, void*) {
  auto* engine = static_cast<QuicEngine*>(self);
  if (stream_id == engine->stream_id_) engine->stream_closed_ = true;
  engine->note_change();
  return 0;
}

int QuicEngine::on_stream_reset(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t code, void* self, void*) {
  auto* engine = static_cast<QuicEngine*>(self);
  if (stream_id != engine->stream_id_) return 0;
  engine->recv_reset_ = "stream reset by peer (code " + std::to_string(code) + ")";
  engine->note_change();
  if (!engine->read_released_) {
    engine->store_error(io(ErrorKind::aborted, "直连读: " + *engine->recv_reset_));
  }
  return 0;
}

void QuicEngine::on_rand(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, length);
}

int QuicEngine::on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void*) {
  cid->datalen = length;
  if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, length) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
  if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
  return 0;
}

}  // namespace vorlink::detail
