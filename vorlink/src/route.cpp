#include "vorlink/route.h"

namespace vorlink {

std::string_view route_kind_name(RouteKind kind) {
  switch (kind) {
    case RouteKind::ipv6_direct: return "Ipv6Direct";
    case RouteKind::ipv4_punch: return "Ipv4Punch";
    case RouteKind::relay_quic: return "RelayQuic";
    case RouteKind::relay_tcp_ws: return "RelayTcpWs";
  }
  return "?";
}

RouteKind relay_tier(bool relay_is_quic) { return relay_is_quic ? RouteKind::relay_quic : RouteKind::relay_tcp_ws; }

std::variant<DirectRoute, RouteKind> choose_route(const rv::RendezvousOffer& own, const rv::RendezvousOffer& peer,
                                                  bool relay_is_quic) {
  if (parse_socket_address(own.v6) && parse_socket_address(peer.v6)) {
    return DirectRoute{RouteKind::ipv6_direct, *parse_socket_address(peer.v6)};
  }
  if (parse_socket_address(own.v4r) && parse_socket_address(peer.v4r)) {
    return DirectRoute{RouteKind::ipv4_punch, *parse_socket_address(peer.v4r)};
  }
  return relay_tier(relay_is_quic);
}

}  // namespace vorlink
