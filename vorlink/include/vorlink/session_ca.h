// The attempt's own certificate authority and leaf, and the pin on the peer's CA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "vorlink/hex.h"
#include "vorlink/rv.h"

namespace vorlink {

// The subject and only DNS name of every leaf; the server name the connecting
// side asks for.
inline constexpr std::string_view direct_link_server_name = "direct.zembrik.local";

using Sha256 = std::array<std::uint8_t, 32>;
Sha256 sha256(std::span<const std::uint8_t> bytes);

// Made fresh per attempt, never stored. The CA's own key signs the leaf and
// is gone when make_session_ca returns.
struct SessionCa {
  Bytes ca_der;
  Bytes leaf_der;
  Bytes leaf_key_pkcs8;
};

// P-256 keys, ECDSA with SHA-256; the leaf for server and client use.
zembrik::Result<SessionCa> make_session_ca();

struct PeerPin {
  Bytes ca_der;
  Sha256 fingerprint{};
};

enum class PeerPinError { empty_ca, bad_fingerprint };
std::string_view peer_pin_error_name(PeerPinError error);

// Whether the CA's bytes belong to the fingerprint; none when they do.
std::optional<PeerPinError> check_peer_pin(const PeerPin& pin);

// The peer's ca and fp, decoded and checked against each other.
zembrik::Result<PeerPin> parse_peer_pin(const rv::RendezvousOffer& peer);

}  // namespace vorlink
