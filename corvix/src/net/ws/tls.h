// TLS for WebSocket connections: TLS 1.2 or 1.3, the server's chain verified
// against the compiled-in public roots and the system's store, its name or
// address checked, the name sent (SNI) only when it is a DNS name.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix::ws {

// A fresh client configuration; the anchor set behind it is built once per
// process and only read afterwards.
Result<std::unique_ptr<boost::asio::ssl::context>> make_tls_context();

// Sets up one session for `host` (an IP literal without brackets, or a DNS
// name): the server name is sent only for a DNS name; the certificate must
// name that host or address.
Status prepare_tls_session(SSL* session, std::string_view host);

// The reason a failed handshake gives beyond the transport's error text:
// the certificate check's verdict when that failed, else empty.
std::string verify_failure(SSL* session);

}  // namespace corvix::ws
