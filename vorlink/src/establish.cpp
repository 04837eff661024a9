#include <unistd.h>

#include <atomic>

#include "endpoint.h"
#include "socket_util.h"
#include "vorlink/direct_link.h"
#include "vorlink/rv.h"
#include "vorlink/session_ca.h"
#include "vorlink/stun.h"

namespace vorlink {

std::uint64_t next_attempt_seed() {
  static std::atomic<std::uint64_t> attempts{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since_epoch.count() > 0
                         ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())
                         : 0;
  return nanos ^ static_cast<std::uint64_t>(::getpid()) ^ (attempts.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
}

std::string outcome_text(const DirectOutcome& outcome) {
  if (const auto* connected = std::get_if<Connected>(&outcome)) {
    return "Connected(" + std::string(route_kind_name(connected->link.route)) + ")";
  }
  if (const auto* fallback = std::get_if<Fallback>(&outcome)) {
    return "Fallback(" + std::string(route_kind_name(fallback->route)) + ", " + fallback->reason + ")";
  }
  return "Disabled";
}

namespace {

rv::RendezvousOffer own_offer(const DirectLinkConfig& config, const SessionCa& ca, const SocketAddress& public_addr,
                              const SocketAddress& local) {
  rv::RendezvousOffer offer;
  offer.role = config.role;
  offer.v4r = socket_address_text(public_addr);
  offer.v4lan = socket_address_text(local);
  offer.fp = hex_encode(sha256(ca.ca_der));
  offer.ca = hex_encode(ca.ca_der);
  offer.room = config.room;
  return offer;
}

}  // namespace

DirectOutcome establish_direct_link(const DirectLinkConfig& config) {
  if (!config.enabled) return Disabled{};
  const RouteKind tier = relay_tier(config.relay_is_quic);
  const auto fallback = [tier](std::string reason) { return Fallback{tier, std::move(reason)}; };
  if (config.runtime && config.runtime->get_executor().running_in_this_thread()) {
    return fallback("establish_direct_link 不能在它自己的 runtime 线程上调用");
  }

  auto ca = make_session_ca();
  if (!ca) return fallback("生成会话 CA 失败: " + ca.error());
  auto udp = detail::bind_udp(config.bind_addr);
  if (!udp) return fallback("绑定 UDP 失败: " + udp.error());
  auto local = detail::local_address(udp.value().get());
  if (!local) return fallback("取本地地址失败: " + local.error());
  auto public_addr =
      stun::stun_probe(udp.value().get(), config.stun_server, stun::make_transaction_id(config.seed, config.pid));
  if (!public_addr) return fallback("STUN 探测失败: " + public_addr.error());

  const rv::RendezvousOffer own = own_offer(config, ca.value(), public_addr.value(), local.value());
  auto peer = rv::rendezvous_exchange(
      {config.relay_addr, config.room, config.role, config.token, own, config.handshake_timeout});
  if (!peer) return fallback("候选交换失败: " + peer.error());
  const rv::RendezvousOffer& peer_offer = peer.value();

  const auto route = choose_route(own, peer_offer, config.relay_is_quic);
  if (!std::holds_alternative<DirectRoute>(route)) return fallback("选路落在中继档，本轮不尝试直连");
  const DirectRoute direct = std::get<DirectRoute>(route);
  auto pin = parse_peer_pin(peer_offer);
  if (!pin) return fallback(pin.error());

  auto endpoint = detail::prepare_direct_endpoint(std::move(udp).value(), config.runtime, config.handshake_timeout,
                                                  ca.value(), pin.value(), direct.target);
  if (!endpoint) return fallback("直连端点建立失败: " + endpoint.error());
  auto stream = config.dial ? detail::connect_and_open(endpoint.value(), direct.target)
                            : detail::accept_and_open(endpoint.value());
  if (!stream) return fallback((config.dial ? "直连握手失败: " : "等待直连握手失败: ") + stream.error());

  DirectLink link;
  link.route = direct.kind;
  link.public_addr = public_addr.value();
  link.local_addr = local.value();
  link.punches_sent = endpoint.value().punches_sent;
  link.closer = detail::make_link_closer(*stream.value());
  link.stream = std::move(stream).value();
  return Connected{std::move(link)};
}

}  // namespace vorlink
