// The rendezvous exchange: one "rv" line each way through the relay, carrying
// each side's candidate addresses and session CA.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vorlink/socket_address.h"

namespace vorlink::rv {

struct RendezvousOffer {
  std::string role;
  std::string v6;
  std::string v4r;
  std::string v4lan;
  std::string fp;
  std::string ca;
  std::string room;
  std::int64_t ts = 0;

  bool operator==(const RendezvousOffer&) const = default;
};

// Longest answer line accepted, its line feed counted.
inline constexpr std::size_t kMaxAnswerLine = 8192;

// Errors read "rv IO: …" (of the I/O's kind), "rv 被拒：<line>" (refused), or
// "rv 响应不合法：…", "rv 响应超长：…", "rv 响应缺字段：<key>",
// "rv 候选字段含非法字符：<key>" (invalid_data).

// The offer line without its line feed, or an error naming the first key
// whose value holds a byte that may not be written.
zembrik::Result<std::string> write_rendezvous_offer(const RendezvousOffer& offer);

zembrik::Result<RendezvousOffer> parse_rendezvous_answer(std::string_view line);
zembrik::Result<RendezvousOffer> parse_rendezvous_offer(std::string_view text);
zembrik::Result<std::string> offer_text_field(std::string_view text, std::string_view key);
zembrik::Result<std::int64_t> offer_integer_field(std::string_view text, std::string_view key);

// The relay's first line for the rendezvous channel "rv".
std::string relay_handshake_line(std::string_view room, std::string_view role, std::string_view token);

struct ExchangeRequest {
  SocketAddress relay;
  std::string room;
  std::string role;
  std::string token;  // empty: none
  RendezvousOffer offer;
  std::chrono::milliseconds timeout{8000};
};

// Blocking: connects, writes the handshake and the offer, reads one answer
// line (at most kMaxAnswerLine + 1 bytes), closes.
zembrik::Result<RendezvousOffer> rendezvous_exchange(const ExchangeRequest& request);

}  // namespace vorlink::rv
