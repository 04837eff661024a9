// The two TLS configurations of a direct endpoint: the peer's session CA as
// the only anchor, the own leaf presented on both sides.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "gnutls_util.h"
#include "vorlink/session_ca.h"

namespace vorlink::detail {

// QUIC runs TLS 1.3 only.
inline constexpr const char* kTlsPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

struct TlsConfigs {
  Credentials server;  // own leaf; client certificate required, verified against the pin
  Credentials client;  // own leaf as client certificate; server verified against the pin
};

zembrik::Result<TlsConfigs> make_tls_configs(const SessionCa& own, const PeerPin& peer);

// A connector's configuration only: the PEM CA as the only trust anchor, no
// certificate of its own.
zembrik::Result<TlsConfigs> make_anchored_client_tls(std::string_view ca_pem);

}  // namespace vorlink::detail
