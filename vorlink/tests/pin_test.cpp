// The per-session CA and the pin on the peer's CA.
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <ctime>

#include "gnutls_util.h"
#include "vorlink/session_ca.h"

namespace vorlink {
namespace {

detail::Crt parse(const Bytes& der) {
  gnutls_x509_crt_t raw = nullptr;
  gnutls_x509_crt_init(&raw);
  detail::Crt crt(raw);
  const gnutls_datum_t datum = detail::datum_of(der);
  EXPECT_GE(gnutls_x509_crt_import(raw, &datum, GNUTLS_X509_FMT_DER), 0);
  return crt;
}

std::string common_name(gnutls_x509_crt_t crt) {
  char buffer[256];
  size_t size = sizeof buffer;
  EXPECT_GE(gnutls_x509_crt_get_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, 0, buffer, &size), 0);
  return std::string(buffer, size);
}

TEST(SessionCa, CaSignsAP256LeafForTheServerNameValidNow) {
  auto made = make_session_ca();
  ASSERT_TRUE(made.ok()) << made.error();
  const SessionCa& ca = made.value();
  const auto ca_crt = parse(ca.ca_der);
  const auto leaf = parse(ca.leaf_der);

  EXPECT_EQ(common_name(ca_crt.get()), "ZembrikShell Direct Session CA");
  unsigned critical = 0;
  EXPECT_EQ(gnutls_x509_crt_get_ca_status(ca_crt.get(), &critical), 1);
  EXPECT_EQ(gnutls_x509_crt_get_ca_status(leaf.get(), &critical), 0);
  EXPECT_EQ(common_name(leaf.get()), direct_link_server_name);
  char san[256];
  size_t san_size = sizeof san;
  EXPECT_EQ(gnutls_x509_crt_get_subject_alt_name(leaf.get(), 0, san, &san_size, &critical), GNUTLS_SAN_DNSNAME);
  EXPECT_EQ(std::string(san, san_size), direct_link_server_name);
  san_size = sizeof san;
  EXPECT_LT(gnutls_x509_crt_get_subject_alt_name(leaf.get(), 1, san, &san_size, &critical), 0);

  unsigned bits = 0;
  EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(leaf.get(), &bits), GNUTLS_PK_ECDSA);
  EXPECT_EQ(bits, 256u);
  const std::time_t now = std::time(nullptr);
  EXPECT_LT(gnutls_x509_crt_get_activation_time(leaf.get()), now);
  EXPECT_GT(gnutls_x509_crt_get_expiration_time(leaf.get()), now + 3600);

  unsigned status = 1;
  gnutls_x509_crt_t anchors[] = {ca_crt.get()};
  ASSERT_GE(gnutls_x509_crt_list_verify(std::array{leaf.get()}.data(), 1, anchors, 1, nullptr, 0, 0, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(ca.leaf_key_pkcs8.empty());

  // Every attempt makes its own.
  EXPECT_NE(make_session_ca().value().ca_der, ca.ca_der);
}

TEST(PeerPin, ChecksTheOffersCaAgainstItsFingerprint) {
  const Bytes ca{0x30, 0x82, 0x01, 0x02};
  const std::string fp = hex_encode(sha256(ca));
  auto offer = [](std::string ca_hex, std::string fp_hex) {
    rv::RendezvousOffer o;
    o.ca = std::move(ca_hex);
    o.fp = std::move(fp_hex);
    return o;
  };
  std::string upper = hex_encode(ca);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  auto pin = parse_peer_pin(offer(upper, fp));
  ASSERT_TRUE(pin.ok()) << pin.error();
  EXPECT_EQ(pin.value().ca_der, ca);

  const std::vector<std::pair<rv::RendezvousOffer, std::string>> cases = {
      {offer("308", fp), "对端 CA DER 不是合法 hex"},
      {offer("3082", "g" + fp.substr(1)), "对端 fingerprint 不是合法 hex"},
      {offer("3082", fp.substr(2)), "对端 fingerprint 长度不是 32 字节"},
      {offer("", fp), "对端 CA 自洽校验失败: EmptyCa"},
      {offer("3083", fp), "对端 CA 自洽校验失败: BadFingerprint"},
  };
  for (const auto& [o, expected] : cases) {
    auto refused = parse_peer_pin(o);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), expected);
  }
}

}  // namespace
}  // namespace vorlink
