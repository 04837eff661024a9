#include "ssh/forward/socks5.h"

#include <arpa/inet.h>

#include <array>

#include "base/unicode_text.h"

namespace corvix::ssh {

namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kCommandNotSupported = 7;
constexpr std::uint8_t kAddressNotSupported = 8;
constexpr std::size_t kRequestHead = 4;  // VER CMD RSV ATYP

std::uint8_t byte(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t port_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte(bytes, at) << 8 | byte(bytes, at + 1));
}

}  // namespace

std::optional<Socks5Target> socks5_parse_target(std::uint8_t atyp, std::string_view address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  switch (atyp) {
    case 1:
      if (address.size() < 6) return std::nullopt;
      ::inet_ntop(AF_INET, address.data(), text.data(), text.size());
      return Socks5Target{text.data(), port_at(address, 4)};
    case 4:
      if (address.size() < 18) return std::nullopt;
      ::inet_ntop(AF_INET6, address.data(), text.data(), text.size());
      return Socks5Target{text.data(), port_at(address, 16)};
    case 3: {
      if (address.empty()) return std::nullopt;
      const std::size_t length = byte(address, 0);
      if (length == 0 || address.size() < length + 3) return std::nullopt;
      return Socks5Target{zembrik::decode_utf8_lossy(address.substr(1, length)), port_at(address, 1 + length)};
    }
    default:
      return std::nullopt;
  }
}

std::string socks5_reply(std::uint8_t rep) { return std::string{char(kVersion), char(rep), 0, 1, 0, 0, 0, 0, 0, 0}; }

std::size_t Socks5Handshake::message_size() const {
  if (phase_ == Phase::greeting) return message_.size() < 2 ? 2 : 2 + byte(message_, 1);
  if (message_.size() < kRequestHead) return kRequestHead;
  switch (byte(message_, 3)) {
    case 1:
      return kRequestHead + 6;
    case 4:
      return kRequestHead + 18;
    case 3:
      return message_.size() < kRequestHead + 1 ? kRequestHead + 1 : kRequestHead + 1 + byte(message_, 4) + 2;
    default:
      return kRequestHead;
  }
}

std::size_t Socks5Handshake::wanted() const {
  return phase_ == Phase::done ? 0 : message_size() - message_.size();
}

Socks5Handshake::Step Socks5Handshake::take(std::string_view bytes) {
  message_.append(bytes);
  if (phase_ == Phase::greeting) {
    if (message_.size() >= 2 && (byte(message_, 0) != kVersion || byte(message_, 1) == 0)) return {{}, true, {}};
    return wanted() == 0 ? finish_greeting() : Step{};
  }
  if (phase_ == Phase::request) {
    if (message_.size() >= kRequestHead && byte(message_, 0) != kVersion) return {{}, true, {}};
    if (message_.size() >= kRequestHead + 1 && byte(message_, 3) == 3 && byte(message_, 4) == 0) return {{}, true, {}};
    return wanted() == 0 ? finish_request() : Step{};
  }
  return {{}, true, {}};
}

// Without "no authentication" among the offered methods there is nothing to agree on.
Socks5Handshake::Step Socks5Handshake::finish_greeting() {
  const bool offered = message_.find(char(kNoAuthentication), 2) != std::string::npos;
  message_.clear();
  if (!offered) {
    phase_ = Phase::done;
    return {std::string{char(kVersion), char(kNoAcceptableMethod)}, true, {}};
  }
  phase_ = Phase::request;
  return {std::string{char(kVersion), char(kNoAuthentication)}, false, {}};
}

// The address is checked before the command.
Socks5Handshake::Step Socks5Handshake::finish_request() {
  phase_ = Phase::done;
  const auto target = socks5_parse_target(byte(message_, 3), std::string_view(message_).substr(kRequestHead));
  if (!target) return {socks5_reply(kAddressNotSupported), true, {}};
  if (byte(message_, 1) != kConnect) return {socks5_reply(kCommandNotSupported), true, {}};
  return {{}, false, target};
}

}  // namespace corvix::ssh
