// The direct endpoint of an attempt: punch, TLS configurations, the QUIC
// engine on the attempt's socket; then the set-up that opens the stream.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "base/result.h"
#include "quic_engine.h"
#include "socket_util.h"
#include "vorlink/direct_stream.h"
#include "vorlink/session_ca.h"

namespace vorlink::detail {

inline constexpr std::uint32_t kPunches = 3;

struct DirectEndpoint {
  std::chrono::milliseconds handshake_timeout;
  SocketAddress local_addr;
  std::shared_ptr<EngineHandle> engine;
  boost::asio::thread_pool* runtime;  // never null
  std::uint32_t punches_sent;
};

// The library's own runtime for callers that give none: one thread, alive
// until the process ends.
boost::asio::thread_pool& own_runtime();

// The socket passes into the endpoint.
zembrik::Result<DirectEndpoint> prepare_direct_endpoint(UniqueFd udp, boost::asio::thread_pool* runtime,
                                                        std::chrono::milliseconds handshake_timeout,
                                                        const SessionCa& own, const PeerPin& peer,
                                                        const SocketAddress& target, LinkProfile profile = {});

zembrik::Result<std::unique_ptr<DirectStream>> accept_and_open(const DirectEndpoint& endpoint);
zembrik::Result<std::unique_ptr<DirectStream>> connect_and_open(const DirectEndpoint& endpoint, const SocketAddress& peer);

// Holds its own handle on the connection.
std::function<void()> make_link_closer(const DirectStream& stream);

}  // namespace vorlink::detail
