// The server side of a SOCKS5 handshake (RFC 1928), fed exactly the bytes it
// asks for: no authentication, CONNECT only. Names are passed on unresolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::ssh {

struct Socks5Target {
  std::string host;
  std::uint16_t port = 0;

  bool operator==(const Socks5Target&) const = default;
};

// ATYP 1 (IPv4), 3 (a name, its length byte first) or 4 (IPv6), the port last.
std::optional<Socks5Target> socks5_parse_target(std::uint8_t atyp, std::string_view address);

// A reply with code `rep` and the bound address 0.0.0.0:0.
std::string socks5_reply(std::uint8_t rep);

class Socks5Handshake {
 public:
  struct Step {
    std::string reply;                    // to write to the client
    bool close = false;                   // then close it
    std::optional<Socks5Target> connect;  // the request is complete: open a channel there
  };

  // How many bytes to read next; never more than the current message needs.
  std::size_t wanted() const;
  // `bytes`: at most wanted() of them.
  Step take(std::string_view bytes);

 private:
  enum class Phase { greeting, request, done };
  std::size_t message_size() const;
  Step finish_greeting();
  Step finish_request();

  Phase phase_ = Phase::greeting;
  std::string message_;
};

}  // namespace corvix::ssh
