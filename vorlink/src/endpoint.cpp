#include "endpoint.h"

#include <sys/socket.h>

namespace vorlink::detail {

boost::asio::thread_pool& own_runtime() {
  static boost::asio::thread_pool pool(1);
  return pool;
}

namespace {

zembrik::Status punch(int fd, const SocketAddress& target) {
  const std::uint8_t byte = 0x00;
  for (std::uint32_t i = 0; i < kPunches; ++i) {
    if (::sendto(fd, &byte, 1, MSG_NOSIGNAL, target.data(), static_cast<socklen_t>(target.size())) < 0) {
      return zembrik::Error{last_error_text()};
    }
  }
  return {};
}

zembrik::Result<std::unique_ptr<DirectStream>> open_stream(const DirectEndpoint& endpoint, zembrik::Status set_up) {
  if (!set_up) {
    endpoint.engine->engine().close("");  // release the half-made connection at once
    return std::move(set_up).failure();
  }
  return std::make_unique<DirectStream>(endpoint.engine, *endpoint.runtime);
}

}  // namespace

zembrik::Result<DirectEndpoint> prepare_direct_endpoint(UniqueFd udp, boost::asio::thread_pool* runtime,
                                                        std::chrono::milliseconds handshake_timeout,
                                                        const SessionCa& own, const PeerPin& peer,
                                                        const SocketAddress& target, LinkProfile profile) {
  auto local = local_address(udp.get());
  if (!local) return local.failure();
  if (auto sent = punch(udp.get(), target); !sent) return sent.failure();
  if (auto reset = set_socket_timeout(udp.get(), SO_RCVTIMEO, std::chrono::nanoseconds::zero()); !reset) {
    return reset.failure();
  }
  if (auto error = check_peer_pin(peer)) {
    return zembrik::Error{"对端 CA 不可信: " + std::string(peer_pin_error_name(*error))};
  }
  auto tls = make_tls_configs(own, peer);
  if (!tls) return tls.failure();
  boost::asio::thread_pool& pool = runtime ? *runtime : own_runtime();
  auto engine = QuicEngine::create(pool.get_executor(), std::move(udp), std::move(tls).value(), std::move(profile),
                                   target);
  if (!engine) return engine.failure();
  return DirectEndpoint{handshake_timeout, local.value(), std::make_shared<EngineHandle>(engine.value()), &pool,
                        kPunches};
}

zembrik::Result<std::unique_ptr<DirectStream>> accept_and_open(const DirectEndpoint& endpoint) {
  return open_stream(endpoint, endpoint.engine->engine().accept(endpoint.handshake_timeout));
}

zembrik::Result<std::unique_ptr<DirectStream>> connect_and_open(const DirectEndpoint& endpoint, const SocketAddress& peer) {
  return open_stream(endpoint, endpoint.engine->engine().connect(peer, endpoint.handshake_timeout));
}

std::function<void()> make_link_closer(const DirectStream& stream) {
  return [connection = stream.share_connection()] { connection->engine().close("session-end"); };
}

}  // namespace vorlink::detail
