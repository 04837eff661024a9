#include "vorlink/relay_stream.h"

#include "endpoint.h"
#include "quic_engine.h"
#include "socket_util.h"
#include "tls.h"
#include "vorlink/direct_stream.h"
#include "vorlink/socket_address.h"

namespace vorlink {

namespace {

constexpr std::size_t kRelayWriteQueue = 2;

}  // namespace

zembrik::Result<std::unique_ptr<StreamConn>> connect_relay_stream(std::string_view address,
                                                                  const RelayQuicSettings& settings) {
  const auto target = parse_socket_address(address);
  if (!target) return zembrik::Error{std::string(address) + ": not a socket address", zembrik::ErrorKind::invalid_data};
  auto tls = detail::make_anchored_client_tls(settings.ca_pem);
  if (!tls) return tls.failure();
  const SocketAddress local(target->address().is_v4() ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                                                      : boost::asio::ip::address(boost::asio::ip::address_v6::any()),
                            0);
  auto udp = detail::bind_udp(local);
  if (!udp) return zembrik::Error{"quic endpoint: " + udp.error(), udp.kind()};
  detail::LinkProfile profile;
  profile.alpn = settings.alpn;
  profile.server_name = settings.server_name;
  profile.caller_stream = true;
  profile.write_queue = kRelayWriteQueue;
  boost::asio::thread_pool& runtime = detail::own_runtime();
  auto engine = detail::QuicEngine::create(runtime.get_executor(), std::move(udp).value(), std::move(tls).value(),
                                           std::move(profile), *target);
  if (!engine) return engine.failure();
  auto handle = std::make_shared<detail::EngineHandle>(engine.value());
  const auto seconds = std::to_string(settings.step_timeout.count() / 1000);
  const auto failed = [](const zembrik::Status& step, std::string timed_out_text) {
    if (step.kind() == zembrik::ErrorKind::timed_out) return zembrik::Error{std::move(timed_out_text), step.kind()};
    return zembrik::Error{"QUIC 连中继失败：" + step.error(), step.kind()};
  };
  if (auto shaken = engine.value()->handshake(*target, settings.step_timeout); !shaken) {
    return failed(shaken, "QUIC 握手 " + seconds + " 秒内没完成（UDP 9302 可能不通，由 TCP 接手）");
  }
  if (auto opened = engine.value()->open_stream(settings.step_timeout); !opened) {
    return failed(opened, "QUIC 开流 " + seconds + " 秒内没完成");
  }
  return std::unique_ptr<StreamConn>(std::make_unique<DirectStream>(std::move(handle), runtime));
}

}  // namespace vorlink
