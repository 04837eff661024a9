#include "vorlink/session_ca.h"

#include <gnutls/crypto.h>

#include <cstring>
#include <ctime>

#include "gnutls_util.h"

namespace vorlink {

using detail::gnutls_text;

namespace {

constexpr std::string_view kCaName = "ZembrikShell Direct Session CA";
// Both sides check the certificates against their own clocks: allow for skew.
constexpr std::time_t kValidBefore = 24 * 3600;
constexpr std::time_t kValidAfter = 24 * 3600;

zembrik::Error failed(std::string_view prefix, int code) { return {std::string(prefix) + gnutls_text(code)}; }

zembrik::Result<detail::Privkey> generate_key() {
  gnutls_x509_privkey_t raw = nullptr;
  if (int rc = gnutls_x509_privkey_init(&raw); rc < 0) return zembrik::Error{gnutls_text(rc)};
  detail::Privkey key(raw);
  const unsigned bits = GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1);
  if (int rc = gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA, bits, 0); rc < 0) {
    return zembrik::Error{gnutls_text(rc)};
  }
  return key;
}

// Version 3, a random positive serial, the validity window, one common name
// and the public key: what both certificates share. A GnuTLS error code on failure.
int common_fields(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, std::string_view common_name) {
  unsigned char serial[16];
  if (int rc = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial); rc < 0) return rc;
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7f) | 0x01);
  const std::time_t now = std::time(nullptr);
  int rc = gnutls_x509_crt_set_version(crt, 3);
  if (rc >= 0) rc = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
  if (rc >= 0) rc = gnutls_x509_crt_set_activation_time(crt, now - kValidBefore);
  if (rc >= 0) rc = gnutls_x509_crt_set_expiration_time(crt, now + kValidAfter);
  if (rc >= 0) {
    rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                       static_cast<unsigned>(common_name.size()));
  }
  if (rc >= 0) rc = gnutls_x509_crt_set_key(crt, key);
  return rc;
}

zembrik::Result<detail::Crt> new_crt() {
  gnutls_x509_crt_t raw = nullptr;
  if (int rc = gnutls_x509_crt_init(&raw); rc < 0) return zembrik::Error{gnutls_text(rc)};
  return detail::Crt(raw);
}

zembrik::Result<Bytes> export_der(gnutls_x509_crt_t crt) {
  gnutls_datum_t datum{};
  if (int rc = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &datum); rc < 0) return zembrik::Error{gnutls_text(rc)};
  return detail::take_datum(datum);
}

int ca_fields(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
  int rc = common_fields(crt, key, kCaName);
  if (rc >= 0) rc = gnutls_x509_crt_set_basic_constraints(crt, 1, -1);
  if (rc >= 0) rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN);
  return rc;
}

int leaf_fields(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
  int rc = common_fields(crt, key, direct_link_server_name);
  if (rc >= 0) {
    rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, direct_link_server_name.data(),
                                              static_cast<unsigned>(direct_link_server_name.size()),
                                              GNUTLS_FSAN_SET);
  }
  if (rc >= 0) rc = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
  if (rc >= 0) rc = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_CLIENT, 0);
  if (rc >= 0) rc = gnutls_x509_crt_set_basic_constraints(crt, 0, -1);
  if (rc >= 0) rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE);
  return rc;
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), digest.data());
  return digest;
}

zembrik::Result<SessionCa> make_session_ca() {
  auto ca_key = generate_key();
  if (!ca_key) return ca_key.failure().with_context("生成会话 CA 密钥失败");
  auto ca = new_crt();
  if (!ca) return ca.failure().with_context("CA 参数");
  if (int rc = ca_fields(ca.value().get(), ca_key.value().get()); rc < 0) return failed("CA 参数: ", rc);
  if (int rc = gnutls_x509_crt_sign2(ca.value().get(), ca.value().get(), ca_key.value().get(), GNUTLS_DIG_SHA256, 0);
      rc < 0) {
    return failed("自签 CA 失败: ", rc);
  }
  auto leaf_key = generate_key();
  if (!leaf_key) return leaf_key.failure().with_context("生成 leaf 密钥失败");
  auto leaf = new_crt();
  if (!leaf) return leaf.failure().with_context("leaf 参数");
  if (int rc = leaf_fields(leaf.value().get(), leaf_key.value().get()); rc < 0) return failed("leaf 参数: ", rc);
  if (int rc = gnutls_x509_crt_sign2(leaf.value().get(), ca.value().get(), ca_key.value().get(), GNUTLS_DIG_SHA256, 0);
      rc < 0) {
    return failed("签发 leaf 失败: ", rc);
  }

  SessionCa out;
  auto ca_der = export_der(ca.value().get());
  if (!ca_der) return ca_der.failure().with_context("自签 CA 失败");
  auto leaf_der = export_der(leaf.value().get());
  if (!leaf_der) return leaf_der.failure().with_context("签发 leaf 失败");
  gnutls_datum_t key_datum{};
  if (int rc = gnutls_x509_privkey_export2_pkcs8(leaf_key.value().get(), GNUTLS_X509_FMT_DER, nullptr,
                                                 GNUTLS_PKCS_PLAIN, &key_datum);
      rc < 0) {
    return failed("生成 leaf 密钥失败: ", rc);
  }
  out.ca_der = std::move(ca_der).value();
  out.leaf_der = std::move(leaf_der).value();
  out.leaf_key_pkcs8 = detail::take_datum(key_datum);
  return out;
}

std::string_view peer_pin_error_name(PeerPinError error) {
  return error == PeerPinError::empty_ca ? "EmptyCa" : "BadFingerprint";
}

std::optional<PeerPinError> check_peer_pin(const PeerPin& pin) {
  if (pin.ca_der.empty()) return PeerPinError::empty_ca;
  if (sha256(pin.ca_der) != pin.fingerprint) return PeerPinError::bad_fingerprint;
  return std::nullopt;
}

zembrik::Result<PeerPin> parse_peer_pin(const rv::RendezvousOffer& peer) {
  auto ca = hex_decode(peer.ca);
  if (!ca) return zembrik::Error{"对端 CA DER 不是合法 hex"};
  auto fp = hex_decode(peer.fp);
  if (!fp) return zembrik::Error{"对端 fingerprint 不是合法 hex"};
  if (fp->size() != 32) return zembrik::Error{"对端 fingerprint 长度不是 32 字节"};
  PeerPin pin;
  pin.ca_der = std::move(*ca);
  std::memcpy(pin.fingerprint.data(), fp->data(), 32);
  if (auto error = check_peer_pin(pin)) {
    return zembrik::Error{"对端 CA 自洽校验失败: " + std::string(peer_pin_error_name(*error))};
  }
  return pin;
}

}  // namespace vorlink
