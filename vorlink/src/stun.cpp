#include "vorlink/stun.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "socket_util.h"

namespace vorlink::stun {

namespace {

constexpr std::uint8_t kCookie[4] = {0x21, 0x12, 0xA4, 0x42};
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint16_t kMappedAddress = 0x0001;
constexpr int kStrayLimit = 32;
constexpr std::size_t kReceiveBuffer = 512;

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

SocketAddress v4_address(const std::uint8_t* raw, std::uint16_t port) {
  boost::asio::ip::address_v4::bytes_type b;
  std::memcpy(b.data(), raw, b.size());
  return {boost::asio::ip::address_v4(b), port};
}

SocketAddress v6_address(const std::uint8_t* raw, std::uint16_t port) {
  boost::asio::ip::address_v6::bytes_type b;
  std::memcpy(b.data(), raw, b.size());
  return {boost::asio::ip::address_v6(b), port};
}

// MAPPED-ADDRESS as it stands; none for a short value or another family.
std::optional<SocketAddress> plain_mapped_address(std::span<const std::uint8_t> value) {
  if (value.size() < 4) return std::nullopt;
  const std::uint16_t port = be16(value, 2);
  if (value[1] == 0x01 && value.size() >= 8) return v4_address(value.data() + 4, port);
  if (value[1] == 0x02 && value.size() >= 20) return v6_address(value.data() + 4, port);
  return std::nullopt;
}

std::string invalid_answer(StunError error) { return "STUN 响应非法: " + std::string(stun_error_name(error)); }

}  // namespace

TransactionId make_transaction_id(std::uint64_t seed, std::uint32_t pid) {
  TransactionId id{};
  for (int i = 0; i < 8; ++i) id[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  for (int i = 0; i < 4; ++i) id[8 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
  return id;
}

std::array<std::uint8_t, 20> binding_request(const TransactionId& id) {
  std::array<std::uint8_t, 20> request{0x00, 0x01, 0x00, 0x00};
  std::memcpy(request.data() + 4, kCookie, 4);
  std::memcpy(request.data() + 8, id.data(), id.size());
  return request;
}

std::string_view stun_error_name(StunError error) {
  switch (error) {
    case StunError::too_short: return "TooShort";
    case StunError::bad_magic_cookie: return "BadMagicCookie";
    case StunError::bad_transaction_id: return "BadTransactionId";
    case StunError::not_binding_success: return "NotBindingSuccess";
    case StunError::bad_attribute_length: return "BadAttributeLength";
    case StunError::no_mapped_address: return "NoMappedAddress";
    case StunError::unsupported_family: return "UnsupportedFamily";
  }
  return "?";
}

Decoded decode_xor_mapped_address(std::span<const std::uint8_t> value, const TransactionId& id) {
  if (value.size() < 4) return StunError::bad_attribute_length;
  const auto port = static_cast<std::uint16_t>(be16(value, 2) ^ 0x2112);
  const std::uint8_t family = value[1];
  std::uint8_t mask[16];
  std::memcpy(mask, kCookie, 4);
  std::memcpy(mask + 4, id.data(), id.size());
  std::uint8_t raw[16];
  if (family == 0x01) {
    if (value.size() < 8) return StunError::bad_attribute_length;
    for (int i = 0; i < 4; ++i) raw[i] = value[4 + i] ^ mask[i];
    return v4_address(raw, port);
  }
  if (family == 0x02) {
    if (value.size() < 20) return StunError::bad_attribute_length;
    for (int i = 0; i < 16; ++i) raw[i] = value[4 + i] ^ mask[i];
    return v6_address(raw, port);
  }
  return StunError::unsupported_family;
}

Decoded parse_binding_response(std::span<const std::uint8_t> datagram, const TransactionId& id) {
  if (datagram.size() < 20) return StunError::too_short;
  if (std::memcmp(datagram.data() + 4, kCookie, 4) != 0) return StunError::bad_magic_cookie;
  if (std::memcmp(datagram.data() + 8, id.data(), id.size()) != 0) return StunError::bad_transaction_id;
  if (datagram[0] != 0x01 || datagram[1] != 0x01) return StunError::not_binding_success;
  const std::size_t length = be16(datagram, 2);
  const std::size_t end = 20 + length;
  if (datagram.size() < end) return StunError::too_short;
  if (length < 4) return StunError::no_mapped_address;

  std::optional<SocketAddress> mapped;
  std::size_t at = 20;
  while (at + 4 <= end) {
    const std::uint16_t type = be16(datagram, at);
    const std::size_t value_length = be16(datagram, at + 2);
    const std::size_t value_start = at + 4;
    if (value_start + value_length > end) return StunError::bad_attribute_length;
    const auto value = datagram.subspan(value_start, value_length);
    if (type == kXorMappedAddress) return decode_xor_mapped_address(value, id);
    if (type == kMappedAddress && !mapped) mapped = plain_mapped_address(value);
    at = value_start + (value_length + 3) / 4 * 4;
  }
  if (mapped) return *mapped;
  return StunError::no_mapped_address;
}

namespace {

// One attempt's outcome: the address, or the error that ended it.
using AttemptResult = zembrik::Result<SocketAddress>;

// Waits at most `wait` in all: a stray datagram does not start the wait anew.
AttemptResult receive_answer(int fd, const SocketAddress& server, const TransactionId& id,
                             std::chrono::nanoseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = wait >= Clock::time_point::max() - Clock::now() ? Clock::time_point::max() : Clock::now() + wait;
  int strays = 0;
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return zembrik::Error{detail::errno_text(ETIMEDOUT)};
    if (auto set = detail::set_socket_timeout(fd, SO_RCVTIMEO, left); !set) return set.failure();
    std::uint8_t buffer[kReceiveBuffer] = {};
    SocketAddress sender;
    socklen_t sender_length = static_cast<socklen_t>(sender.capacity());
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, sender.data(), &sender_length);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // SO_RCVTIMEO reports its expiry as EAGAIN; name it as the time-out it is.
      return zembrik::Error{detail::errno_text(error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error)};
    }
    sender.resize(sender_length);
    if (!detail::same_sender(sender, server)) {
      if (++strays > kStrayLimit) return zembrik::Error{"杂包过多"};
      continue;
    }
    const auto decoded = parse_binding_response(std::span(buffer, static_cast<std::size_t>(n)), id);
    if (const auto* address = std::get_if<SocketAddress>(&decoded)) return *address;
    return zembrik::Error{invalid_answer(std::get<StunError>(decoded))};
  }
}

// Removes the receive time-out when the probe leaves, whichever way.
struct ReceiveTimeoutReset {
  int fd;
  ~ReceiveTimeoutReset() { (void)detail::set_socket_timeout(fd, SO_RCVTIMEO, std::chrono::nanoseconds::zero()); }
};

}  // namespace

zembrik::Result<SocketAddress> stun_probe(int fd, const SocketAddress& server, const TransactionId& id,
                                          ProbeSettings settings) {
  const ReceiveTimeoutReset reset{fd};
  const auto request = binding_request(id);
  std::chrono::nanoseconds wait = settings.first_wait;
  std::string last_error;
  for (std::uint64_t attempt = 0; attempt <= settings.retries; ++attempt) {
    if (::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, server.data(),
                 static_cast<socklen_t>(server.size())) < 0) {
      return zembrik::Error{detail::last_error_text()};
    }
    auto answer = receive_answer(fd, server, id, wait);
    if (answer) return answer;
    last_error = answer.error();
    wait = wait > std::chrono::nanoseconds::max() / 2 ? std::chrono::nanoseconds::max() : wait * 2;
  }
  return zembrik::Error{last_error};
}

}  // namespace vorlink::stun
