// The relay stream's set-up failures, as its caller reads them.
#include "vorlink/relay_stream.h"

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include "socket_util.h"
#include "vorlink/session_ca.h"
#include "vorlink/socket_address.h"

namespace vorlink {
namespace {

using namespace std::chrono_literals;

std::string pem_of(const Bytes& der) {
  const gnutls_datum_t in{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  gnutls_datum_t out{};
  if (gnutls_pem_base64_encode2("CERTIFICATE", &in, &out) < 0) return "";
  std::string pem(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return pem;
}

// Nobody answers on the relay's UDP port: the handshake's time-out, which
// hands the stream over to TCP, not the stream's opening.
TEST(RelayStreamTest, AHandshakeNobodyAnswersIsToldAsTheHandshakes) {
  const detail::UniqueFd silent =
      detail::bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
  const std::string address = socket_address_text(detail::local_address(silent.get()).value());
  const RelayQuicSettings settings{pem_of(make_session_ca().value().ca_der), "relay.zembrik.net", "zembrik-desk/1",
                                   1000ms};
  ASSERT_FALSE(settings.ca_pem.empty());
  const auto stream = connect_relay_stream(address, settings);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.kind(), zembrik::ErrorKind::timed_out);
  EXPECT_EQ(stream.error(), "QUIC 握手 1 秒内没完成（UDP 9302 可能不通，由 TCP 接手）");
}

}  // namespace
}  // namespace vorlink
