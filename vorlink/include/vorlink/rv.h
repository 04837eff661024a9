// The rendezvous exchange: one "rv" line each way through the relay, carrying
// each side's candidate addresses and session CA.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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

enum class RvErrorKind { Io, Refused, BadResponse, TooLong, MissingField, BadCandidate };

struct RvError {
  RvErrorKind kind;
  std::string detail;  // Io: the I/O text; Refused: the line; BadResponse: the detail; MissingField, BadCandidate: the key
  std::size_t length = 0;  // TooLong: the line's length in bytes
};

std::string rv_error_text(const RvError& error);

template <class T>
using RvResult = std::variant<T, RvError>;

// The offer line without its line feed, or BadCandidate naming the first key
// whose value holds a byte that may not be written.
RvResult<std::string> write_rendezvous_offer(const RendezvousOffer& offer);

RvResult<RendezvousOffer> parse_rendezvous_answer(std::string_view line);
RvResult<RendezvousOffer> parse_rendezvous_offer(std::string_view text);
RvResult<std::string> offer_text_field(std::string_view text, std::string_view key);
RvResult<std::int64_t> offer_integer_field(std::string_view text, std::string_view key);

// "DESK/1 <room> <role> rv[ <token>]" and the line feed.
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
RvResult<RendezvousOffer> rendezvous_exchange(const ExchangeRequest& request);

}  // namespace vorlink::rv
