// How a session's stream travels, and the choice between a direct route and
// the caller's relay tier.
#pragma once

#include <string_view>
#include <variant>

#include "vorlink/rv.h"
#include "vorlink/socket_address.h"

namespace vorlink {

enum class RouteKind { ipv6_direct = 0, ipv4_punch = 1, relay_quic = 2, relay_tcp_ws = 3 };

std::string_view route_kind_name(RouteKind kind);

// The caller's relay tier: relay_quic when it falls back to QUIC, else relay_tcp_ws.
RouteKind relay_tier(bool relay_is_quic);

struct DirectRoute {
  RouteKind kind;  // ipv6_direct or ipv4_punch
  SocketAddress target;
};

// Only v6 and v4r count, on both offers alike, so both sides reach the same
// kind. Otherwise the relay tier.
std::variant<DirectRoute, RouteKind> choose_route(const rv::RendezvousOffer& own, const rv::RendezvousOffer& peer,
                                                  bool relay_is_quic);

}  // namespace vorlink
