// Fuzzes the server side of the SOCKS5 handshake over the input as what a
// local client sends, fed as the handshake asks, both at once and a byte at a
// time. Whatever the bytes, it never asks for more than one message can hold,
// the two feedings answer the same, and a target it accepts reads the same
// from a request that names it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/forward/socks5.h"

namespace {

using corvix::ssh::Socks5Handshake;
using corvix::ssh::Socks5Target;

void check(bool condition) {
  if (!condition) std::abort();
}

// The longest message: a request for a 255-byte name.
constexpr std::size_t kLongestMessage = 4 + 1 + 255 + 2;

struct Outcome {
  std::string replies;
  bool closed = false;
  std::optional<Socks5Target> target;
  std::size_t consumed = 0;

  bool operator==(const Outcome&) const = default;
};

// Feeds at most `piece` bytes at a time, never more than the handshake wants.
Outcome run(std::string_view input, std::size_t piece) {
  Socks5Handshake socks;
  Outcome outcome;
  while (outcome.consumed < input.size()) {
    const std::size_t wanted = socks.wanted();
    check(wanted <= kLongestMessage);
    if (wanted == 0) break;
    const std::size_t take = std::min({wanted, piece, input.size() - outcome.consumed});
    auto step = socks.take(input.substr(outcome.consumed, take));
    outcome.consumed += take;
    outcome.replies += step.reply;
    if (step.close || step.connect) {
      outcome.closed = step.close;
      outcome.target = step.connect;
      break;
    }
  }
  return outcome;
}

std::string port_bytes(std::uint16_t port) { return {char(port >> 8), char(port & 0xff)}; }

// The request for `target` with its host as a name.
std::string request_for(const Socks5Target& target) {
  return std::string("\x05\x01\x00\x03", 4) + char(target.host.size()) + target.host + port_bytes(target.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Outcome whole = run(input, kLongestMessage);
  check(run(input, 1) == whole);
  check(whole.consumed <= size);
  if (whole.target) {
    check(!whole.closed && !whole.target->host.empty());
    if (whole.target->host.size() <= 255) {
      const std::string greeting("\x05\x01\x00", 3);
      const Outcome again = run(greeting + request_for(*whole.target), kLongestMessage);
      check(again.target == whole.target && again.replies == std::string("\x05\x00", 2));
    }
  }
  if (size > 0) {
    if (const auto target = corvix::ssh::socks5_parse_target(data[0], input.substr(1))) check(!target->host.empty());
  }
  return 0;
}
