#include "tls.h"

namespace vorlink::detail {

namespace {

zembrik::Error failed(std::string_view prefix, int code) { return {std::string(prefix) + gnutls_text(code)}; }

zembrik::Result<Credentials> new_credentials(std::string_view prefix) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (int rc = gnutls_certificate_allocate_credentials(&raw); rc < 0) return failed(prefix, rc);
  return Credentials(raw);
}

// The peer's CA as the only trust anchor; the store holds nothing else.
zembrik::Status trust_only(gnutls_certificate_credentials_t creds, const PeerPin& peer) {
  const gnutls_datum_t ca = datum_of(peer.ca_der);
  const int added = gnutls_certificate_set_x509_trust_mem(creds, &ca, GNUTLS_X509_FMT_DER);
  if (added != 1) {
    const int valid = added > 0 ? added : 0;
    const int invalid = added < 0 ? 1 : 0;
    return zembrik::Error{"对端 CA 无法解析：valid=" + std::to_string(valid) + " invalid=" + std::to_string(invalid)};
  }
  return {};
}

zembrik::Status load_own_leaf(gnutls_certificate_credentials_t creds, const SessionCa& own) {
  gnutls_x509_privkey_t raw = nullptr;
  if (int rc = gnutls_x509_privkey_init(&raw); rc < 0) return failed("leaf 私钥: ", rc);
  const Privkey key(raw);
  const gnutls_datum_t key_der = datum_of(own.leaf_key_pkcs8);
  if (int rc = gnutls_x509_privkey_import_pkcs8(key.get(), &key_der, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
      rc < 0) {
    return failed("leaf 私钥: ", rc);
  }
  const gnutls_datum_t cert_der = datum_of(own.leaf_der);
  if (int rc = gnutls_certificate_set_x509_key_mem2(creds, &cert_der, &key_der, GNUTLS_X509_FMT_DER, nullptr,
                                                    GNUTLS_PKCS_PLAIN);
      rc < 0) {
    return failed("装载证书: ", rc);
  }
  return {};
}

zembrik::Result<Credentials> side_credentials(const SessionCa& own, const PeerPin& peer, std::string_view role_prefix) {
  auto creds = new_credentials(role_prefix);
  if (!creds) return creds;
  if (auto trusted = trust_only(creds.value().get(), peer); !trusted) return trusted.failure();
  if (auto loaded = load_own_leaf(creds.value().get(), own); !loaded) return loaded.failure();
  return creds;
}

}  // namespace

zembrik::Result<TlsConfigs> make_tls_configs(const SessionCa& own, const PeerPin& peer) {
  gnutls_priority_t priority = nullptr;
  if (int rc = gnutls_priority_init(&priority, kTlsPriority, nullptr); rc < 0) return failed("TLS 版本: ", rc);
  gnutls_priority_deinit(priority);
  auto server = side_credentials(own, peer, "quic server tls: ");
  if (!server) return server.failure();
  auto client = side_credentials(own, peer, "quic client tls: ");
  if (!client) return client.failure();
  return TlsConfigs{std::move(server).value(), std::move(client).value()};
}

zembrik::Result<TlsConfigs> make_anchored_client_tls(std::string_view ca_pem) {
  auto client = new_credentials("quic tls cfg: ");
  if (!client) return client.failure();
  const gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(ca_pem.data())),
                           static_cast<unsigned>(ca_pem.size())};
  const int added = gnutls_certificate_set_x509_trust_mem(client.value().get(), &pem, GNUTLS_X509_FMT_PEM);
  if (added < 0 && added != GNUTLS_E_NO_CERTIFICATE_FOUND) return failed("解析 ca.pem 失败: ", added);
  if (added <= 0) return zembrik::Error{"ca.pem 加载失败：valid=0 invalid=0"};
  return TlsConfigs{Credentials{}, std::move(client).value()};
}

}  // namespace vorlink::detail
