// A bare STUN Binding transaction from the attempt's own UDP socket, to learn
// the address and port under which that socket is seen from outside.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "vorlink/socket_address.h"

namespace vorlink::stun {

// 8 bytes of the seed, then 4 of the process id, both little-endian.
using TransactionId = std::array<std::uint8_t, 12>;
TransactionId make_transaction_id(std::uint64_t seed, std::uint32_t pid);

// The 20-byte Binding request: header only, no attributes.
std::array<std::uint8_t, 20> binding_request(const TransactionId& id);

enum class StunError {
  too_short,
  bad_magic_cookie,
  bad_transaction_id,
  not_binding_success,
  bad_attribute_length,
  no_mapped_address,
  unsupported_family,
};
std::string_view stun_error_name(StunError error);

using Decoded = std::variant<SocketAddress, StunError>;

Decoded parse_binding_response(std::span<const std::uint8_t> datagram, const TransactionId& id);
Decoded decode_xor_mapped_address(std::span<const std::uint8_t> value, const TransactionId& id);

struct ProbeSettings {
  std::chrono::milliseconds first_wait{500};
  std::uint32_t retries = 2;
};

// Sends the request to `server` from the bound UDP socket `fd` (borrowed) and
// waits for the answer, retrying with a doubling wait. Blocking; the socket's
// receive time-out is removed again on every way out.
zembrik::Result<SocketAddress> stun_probe(int fd, const SocketAddress& server, const TransactionId& id,
                                          ProbeSettings settings = {});

}  // namespace vorlink::stun
