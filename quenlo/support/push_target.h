// Where a push session sends its picture, and the "host:port" texts that name
// a relay or receiver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlo::support {

// An IP socket address: "a.b.c.d:port" or "[v6]:port" in text.
struct SocketAddress {
  std::string text;
  bool operator==(const SocketAddress&) const = default;
};

// The text when it is a numeric socket address literal, else the parser's
// reason ("invalid socket address syntax").
zembrik::Result<SocketAddress> parse_socket_literal(std::string_view text);

// A literal as it is; otherwise host and port resolved by the system (its
// first IPv4 address, else its first address). Errors are the texts users see.
zembrik::Result<SocketAddress> resolve_host_port(std::string_view text);

struct PushTarget {
  SocketAddress addr;
  std::optional<std::string> room;
  std::optional<std::string> token;
  bool operator==(const PushTarget&) const = default;
};

// "host:port", "host:port/room" or "host:port/room/token".
zembrik::Result<PushTarget> parse_push_target(std::string_view text);

// "_proto_push.txt" in a folder only root may write.
std::filesystem::path push_target_file();

}  // namespace quenlo::support
