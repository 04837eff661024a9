// Throughput and round-trip time of a direct link against TLS over TCP.
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include "bench_timing.h"
#include "endpoint.h"

namespace {

using namespace vorlink;
using namespace vorlink::detail;
using namespace std::chrono_literals;

constexpr std::size_t kTotal = std::size_t{1} << 30;
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kRoundTrips = 1000;
constexpr std::size_t kMessage = 64;

// Both ends of one duplex byte pipe, as blocking calls.
struct Pipe {
  std::function<bool(std::span<const std::uint8_t>)> write;  // whole buffer
  std::function<bool(std::span<std::uint8_t>)> read;         // exactly the buffer
};

struct Ends {
  Pipe a;  // sends the bulk, asks the round trips
  Pipe b;  // receives the bulk, answers the round trips
};

constexpr const char* kName = "vorlink";

[[noreturn]] void die(const std::string& why) { corvix::bench::fail(kName, why); }

// Moves kTotal bytes from a to b; the time is taken on b's side.
void bulk(const Ends& ends) {
  auto sending = std::async(std::launch::async, [&] {
    const std::vector<std::uint8_t> chunk(kChunk, 0x5a);
    for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
      if (!ends.a.write(chunk)) return false;
    }
    return true;
  });
  std::vector<std::uint8_t> buffer(kChunk);
  for (std::size_t got = 0; got < kTotal; got += kChunk) {
    if (!ends.b.read(buffer)) die("bulk read failed");
  }
  if (!sending.get()) die("bulk write failed");
}

struct RoundTrips {
  double p50_ms;
  double p99_ms;
};

// kRoundTrips echoes of a small message.
RoundTrips round_trips(const Ends& ends) {
  auto echo = std::async(std::launch::async, [&] {
    std::uint8_t message[kMessage];
    for (int i = 0; i < kRoundTrips; ++i) {
      if (!ends.b.read(message) || !ends.b.write(message)) return false;
    }
    return true;
  });
  std::vector<double> times;
  std::uint8_t message[kMessage] = {1};
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!ends.a.write(message) || !ends.a.read(message)) die("round trip failed");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (!echo.get()) die("echo failed");
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

Pipe stream_pipe(DirectStream& stream) {
  return {[&stream](std::span<const std::uint8_t> b) { return stream.write_all(b).ok(); },
          [&stream](std::span<std::uint8_t> b) { return read_exact(stream, b).ok(); }};
}

struct DirectPair {
  boost::asio::thread_pool pool{2};
  std::unique_ptr<DirectStream> acceptor;
  std::unique_ptr<DirectStream> connector;
  ~DirectPair() {
    acceptor.reset();
    connector.reset();
    pool.join();
  }
};

// VORLINK_BENCH_PACKETS=wire: packets sized and paced as on a path to another
// host (1452 bytes), whatever the loopback route carries.
bool wire_sized_packets() {
  const char* packets = std::getenv("VORLINK_BENCH_PACKETS");
  return packets != nullptr && std::string_view(packets) == "wire";
}

void make_direct(DirectPair& pair, bool wire_sized) {
  LinkProfile profile;
  profile.route_sized_packets = !wire_sized;
  const SessionCa a_ca = make_session_ca().value();
  const SessionCa c_ca = make_session_ca().value();
  auto a_udp = bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
  auto c_udp = bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
  const SocketAddress a_addr = local_address(a_udp.get()).value();
  const SocketAddress c_addr = local_address(c_udp.get()).value();
  auto a = prepare_direct_endpoint(std::move(a_udp), &pair.pool, 8000ms, a_ca, {c_ca.ca_der, sha256(c_ca.ca_der)},
                                   c_addr, profile);
  auto c = prepare_direct_endpoint(std::move(c_udp), &pair.pool, 8000ms, c_ca, {a_ca.ca_der, sha256(a_ca.ca_der)},
                                   a_addr, profile);
  if (!a) die("endpoint set-up failed: " + a.error());
  if (!c) die("endpoint set-up failed: " + c.error());
  auto accepted = std::async(std::launch::async, [&] { return accept_and_open(a.value()); });
  auto connected = connect_and_open(c.value(), a_addr);
  auto acceptor = accepted.get();
  if (!connected) die("connect failed: " + connected.error());
  if (!acceptor) die("accept failed: " + acceptor.error());
  pair.connector = std::move(connected).value();
  pair.acceptor = std::move(acceptor).value();
}

// TLS 1.3 over loopback TCP with the same GnuTLS priorities.
struct TlsPair {
  UniqueFd server_fd, client_fd;
  Credentials server_creds, client_creds;
  Session server, client;
};

Credentials credentials_for(const SessionCa& ca) {
  gnutls_certificate_credentials_t raw = nullptr;
  gnutls_certificate_allocate_credentials(&raw);
  Credentials creds(raw);
  const gnutls_datum_t anchor = datum_of(ca.ca_der);
  const gnutls_datum_t cert = datum_of(ca.leaf_der);
  const gnutls_datum_t key = datum_of(ca.leaf_key_pkcs8);
  gnutls_certificate_set_x509_trust_mem(raw, &anchor, GNUTLS_X509_FMT_DER);
  if (gnutls_certificate_set_x509_key_mem2(raw, &cert, &key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN) < 0) {
    die("tls credentials");
  }
  return creds;
}

Session tls_session(unsigned flags, gnutls_certificate_credentials_t creds, int fd) {
  gnutls_session_t raw = nullptr;
  gnutls_init(&raw, flags);
  Session session(raw);
  gnutls_priority_set_direct(raw, kTlsPriority, nullptr);
  gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, creds);
  gnutls_transport_set_int(raw, fd);
  if (flags & GNUTLS_CLIENT) gnutls_session_set_verify_cert(raw, direct_link_server_name.data(), 0);
  return session;
}

void make_tls(TlsPair& pair) {
  const SessionCa ca = make_session_ca().value();
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const SocketAddress any(boost::asio::ip::address_v4::loopback(), 0);
  ::bind(listener.get(), any.data(), static_cast<socklen_t>(any.size()));
  ::listen(listener.get(), 1);
  const SocketAddress address = local_address(listener.get()).value();
  pair.client_fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(pair.client_fd.get(), address.data(), static_cast<socklen_t>(address.size())) != 0) die("tcp connect");
  pair.server_fd = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  const int on = 1;
  for (int fd : {pair.client_fd.get(), pair.server_fd.get()}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  pair.server_creds = credentials_for(ca);
  pair.client_creds = credentials_for(ca);
  pair.server = tls_session(GNUTLS_SERVER, pair.server_creds.get(), pair.server_fd.get());
  pair.client = tls_session(GNUTLS_CLIENT, pair.client_creds.get(), pair.client_fd.get());
  auto server_done = std::async(std::launch::async, [&] { return gnutls_handshake(pair.server.get()); });
  const int client_rc = gnutls_handshake(pair.client.get());
  if (client_rc < 0 || server_done.get() < 0) die("tls handshake");
}

Pipe tls_pipe(gnutls_session_t session) {
  return {[session](std::span<const std::uint8_t> b) {
            while (!b.empty()) {
              const ssize_t n = gnutls_record_send(session, b.data(), b.size());
              if (n < 0) return false;
              b = b.subspan(static_cast<std::size_t>(n));
            }
            return true;
          },
          [session](std::span<std::uint8_t> b) {
            while (!b.empty()) {
              const ssize_t n = gnutls_record_recv(session, b.data(), b.size());
              if (n <= 0) return false;
              b = b.subspan(static_cast<std::size_t>(n));
            }
            return true;
          }};
}

}  // namespace

int main() {
  // The stream's reads wait without a limit of their own.
  corvix::bench::give_up_after(kName, std::chrono::minutes(5));
  const bool wire_sized = wire_sized_packets();
  std::printf("vorlink packets: %s\n", wire_sized ? "wire-sized (1452 bytes, paced; VORLINK_BENCH_PACKETS=wire)"
                                                  : "sized by the loopback route");
  DirectPair direct;
  make_direct(direct, wire_sized);
  const Ends ours{stream_pipe(*direct.acceptor), stream_pipe(*direct.connector)};
  TlsPair tls;
  make_tls(tls);
  const Ends anchor{tls_pipe(tls.client.get()), tls_pipe(tls.server.get())};

  const RoundTrips ours_rtt = round_trips(ours);
  const RoundTrips anchor_rtt = round_trips(anchor);
  const auto figures = corvix::bench::compare([&] { bulk(ours); }, [&] { bulk(anchor); }, 3, 1);
  const double gib = static_cast<double>(kTotal) / (1 << 30);
  std::printf("vorlink throughput: ours %.0f MiB/s, anchor %.0f MiB/s\n", gib * 1024 / (figures.ours_ms / 1000),
              gib * 1024 / (figures.anchor_ms / 1000));
  std::printf("vorlink round trip (%d x %zu bytes): ours p50 %.3f ms p99 %.3f ms, anchor p50 %.3f ms p99 %.3f ms\n",
              kRoundTrips, kMessage, ours_rtt.p50_ms, ours_rtt.p99_ms, anchor_rtt.p50_ms, anchor_rtt.p99_ms);
  corvix::bench::report(kName, figures);
  return 0;
}
