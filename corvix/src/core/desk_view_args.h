// The command line of a standalone remote-desktop viewer:
//   corvix --desk-view RELAY ROOM [TOKEN] [--title T] [--embed E] [--report P]
//          [--quality Q] [--qcap Q] [--direct-relay HOST:PORT] [--ticket-fd N]
// The ticket belongs in the descriptor N ("--ticket-fd", see
// viewer/session/ticket_pipe.h), not on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvix {

// Where an embedded viewer window stands inside its parent.
struct EmbedSpec {
  std::int64_t parent = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const EmbedSpec&) const = default;
};

struct ViewerLaunchArgs {
  std::string relay;
  std::string room;
  std::string token;
  std::string title;
  std::optional<EmbedSpec> embed;
  std::optional<std::string> report;
  std::uint16_t quality = 2;
  std::uint16_t quality_cap = 3;
  std::optional<std::string> direct_relay;  // the resolved socket address
  // The inherited descriptor that holds the room ticket.
  std::optional<int> ticket_fd;
  // The configured service host (filled by the program, not the command
  // line): the only host report mode may post to.
  std::string service_host;
};

// "<parent hex>,<x>,<y>,<width>,<height>"; valid only with a parent and a positive size.
std::optional<EmbedSpec> parse_embed_spec(std::string_view value);

// The viewer's arguments when the command line asks for one: "--desk-view"
// first, then a relay and a room that do not begin with "--". Anything else is
// a start of the main program (none). Invalid --embed and --direct-relay values
// are reported on standard error and in the log, and left off.
std::optional<ViewerLaunchArgs> parse_viewer_args(std::span<const std::string_view> args);

}  // namespace corvix
