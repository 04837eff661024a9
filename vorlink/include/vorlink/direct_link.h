// One direct-link attempt between the viewer (dials) and the agent (accepts):
// STUN, rendezvous through the relay, route choice, pinned QUIC link. Every
// failure is a Fallback to the caller's relay tier; the library logs nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/thread_pool.hpp>

#include "vorlink/direct_stream.h"
#include "vorlink/route.h"
#include "vorlink/socket_address.h"

namespace vorlink {

// Whether ZEMBRIK_VORLINK switches the direct link on: "1", "on", "yes" or
// "true" after trimming, in any ASCII case. Read afresh at every call.
bool direct_link_enabled();
bool direct_link_switch_on(std::string_view value);

// A STUN seed that differs between attempts: nanoseconds since the epoch XOR
// the process id XOR a process-wide attempt counter times 0x9E3779B97F4A7C15.
std::uint64_t next_attempt_seed();

struct DirectLinkConfig {
  // Runs the QUIC endpoint and the link's tasks; none: a library-owned thread.
  boost::asio::thread_pool* runtime = nullptr;
  std::string room;
  std::string token;  // the relay ticket; empty: none
  std::chrono::milliseconds handshake_timeout{8000};
  SocketAddress relay_addr;
  SocketAddress stun_server;
  SocketAddress bind_addr{boost::asio::ip::address_v4::any(), 0};
  std::string role;  // "client" (viewer) or "host" (agent)
  std::uint64_t seed = 0;
  std::uint32_t pid = 0;
  bool enabled = false;
  bool dial = false;
  bool relay_is_quic = false;
};

struct DirectLink {
  RouteKind route = RouteKind::ipv4_punch;
  SocketAddress public_addr;
  SocketAddress local_addr;
  std::uint32_t punches_sent = 0;
  std::unique_ptr<DirectStream> stream;
  // Closes the connection with code 0 and "session-end"; a second call does
  // nothing. Dropping it without a call leaves the link up.
  std::function<void()> closer;
};

struct Connected {
  DirectLink link;
};
struct Fallback {
  RouteKind route;
  std::string reason;
};
struct Disabled {};

using DirectOutcome = std::variant<Connected, Fallback, Disabled>;

// "Disabled", "Fallback(<route>, <reason>)" or "Connected(<route>)".
std::string outcome_text(const DirectOutcome& outcome);

// One whole attempt; blocks until the link is up or the attempt has failed.
// Must not run on a thread of config.runtime (the QUIC steps wait on it): such
// a call returns a Fallback at once.
DirectOutcome establish_direct_link(const DirectLinkConfig& config);

}  // namespace vorlink
