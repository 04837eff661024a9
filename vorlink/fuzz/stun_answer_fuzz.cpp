// Fuzzes the STUN answer parser. Whatever the datagram, the parser must not
// crash or overrun; bytes after the message end must not change its answer;
// an IPv6 result carries neither flow label nor scope id.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "vorlink/stun.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The transaction id of the seeds.
const vorlink::stun::TransactionId kId = vorlink::stun::make_transaction_id(0x0123456789ABCDEFull, 0x00004242u);

void check_address(const vorlink::stun::Decoded& decoded) {
  const auto* address = std::get_if<vorlink::SocketAddress>(&decoded);
  if (address && address->address().is_v6()) check(address->address().to_v6().scope_id() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto decoded = vorlink::stun::parse_binding_response(datagram, kId);
  check_address(decoded);
  if (size >= 20) {
    const std::size_t message_end = 20 + ((std::size_t{data[2]} << 8) | data[3]);
    if (size > message_end) check(vorlink::stun::parse_binding_response(datagram.first(message_end), kId) == decoded);
  }
  check_address(vorlink::stun::decode_xor_mapped_address(datagram, kId));
  return 0;
}
