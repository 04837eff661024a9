// The base address of a WebSocket service, as callers give it once
// ("wss://relay.example.com:8443/desk"), and what a connection makes of its host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base.h"

namespace corvix::ws {

struct BaseUrl {
  // Constructors rather than an aggregate: g++ 12 miscompiles an aggregate
  // temporary passed straight to a coroutine (ws_connect({...}, ...)).
  BaseUrl() = default;
  BaseUrl(std::string host_, std::uint16_t port_, std::string path_, bool tls_)
      : host(std::move(host_)), port(port_), path(std::move(path_)), tls(tls_) {}

  std::string host;        // as written: no case folding, brackets of an IPv6 literal kept
  std::uint16_t port = 0;  // the explicit port (never 0), else 443 with TLS and 80 without
  std::string path;        // empty, or "/..." without a trailing "/"; a query stays part of it
  bool tls = false;        // "wss" and "https"

  bool operator==(const BaseUrl&) const = default;
};

// scheme://host[:port][/path] with the schemes ws, wss, http and https, exactly
// in that letter case. Fails with "基址缺少协议头: ", "不支持的协议: ",
// "基址缺少主机: " or "端口不合法: " followed by the offending text.
Result<BaseUrl> parse_base_url(std::string_view text);

// The host without the brackets of an IPv6 literal ("[::1]" gives "::1"): what
// is resolved, sent as the TLS server name and verified in the certificate.
std::string_view bare_host(std::string_view host);

// The value of the Host request header: the host as written, followed by
// ":port" when the port is not the scheme's default.
std::string host_header(const BaseUrl& base);

// Whether the text is a host name that DNS can carry: labels of 1 to 63
// letters, digits, "-" or "_", not beginning or ending with "-", at most 253
// characters in all (one trailing "." allowed).
bool is_dns_name(std::string_view host);

}  // namespace corvix::ws
