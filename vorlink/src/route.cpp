#include "vorlink/route.h"

namespace vorlink {

std::string_view route_kind_name(RouteKind kind) {
  switch (kind) {
    case RouteKind::Ipv6Direct: return "Ipv6Direct";
    case RouteKind::Ipv4Punch: return "Ipv4Punch";
    case RouteKind::RelayQuic: return "RelayQuic";
    case RouteKind::RelayTcpWs: return "RelayTcpWs";
  }
  return "?";
}

RouteKind relay_tier(bool relay_is_quic) { return relay_is_quic ? RouteKind::RelayQuic : RouteKind::RelayTcpWs; }

std::variant<DirectRoute, RouteKind> choose_route(const rv::RendezvousOffer& own, const rv::RendezvousOffer& peer,
                                                  bool relay_is_quic) {
  if (parse_socket_address(own.v6) && parse_socket_address(peer.v6)) {
    return DirectRoute{RouteKind::Ipv6Direct, *parse_socket_address(peer.v6)};
  }
  if (parse_socket_address(own.v4r) && parse_socket_address(peer.v4r)) {
    return DirectRoute{RouteKind::Ipv4Punch, *parse_socket_address(peer.v4r)};
  }
  return relay_tier(relay_is_quic);
}

}  // namespace vorlink
