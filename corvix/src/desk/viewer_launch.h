// What a desk tab's viewer is started with: its key, its relay URL and its
// command line. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::desk {

// The descriptor number at which a viewer finds its room ticket: "--ticket-fd N".
inline constexpr int kTicketDescriptor = 0;

// "dev:" and the trimmed device id, or "room:" and the room when that is blank.
std::string viewer_key(std::string_view device_id, std::string_view room);

std::string viewer_relay_url(std::string_view relay, const std::optional<std::string>& relay_wss);

// `qcap` when it is 1..3 and lower than `quality`; `quality` otherwise; none
// when the result is not 1..3.
std::optional<std::uint16_t> effective_quality(std::optional<std::uint16_t> quality, std::optional<std::uint16_t> qcap);

struct ViewerLaunch {
  std::string relay_url;
  std::string room;
  bool has_ticket = false;  // the ticket itself travels on descriptor kTicketDescriptor
  std::string direct_relay;  // trimmed relay; empty: no direct leg
  std::string title;
  std::optional<std::uint16_t> quality;
  std::optional<std::uint16_t> qcap;
  std::optional<std::string> embed;
};

// "<parent hex>,x,y,w,h"; none without a parent or with an empty rectangle.
std::optional<std::string> embed_value(std::uint64_t parent, std::int32_t x, std::int32_t y, std::int32_t w,
                                       std::int32_t h);

// The arguments after the program path: "--desk-view", relay URL, room, then
// option pairs; a ticket is announced by "--ticket-fd N", never written here.
std::vector<std::string> build_viewer_command_line(const ViewerLaunch& launch);

std::string trim(std::string_view text);

}  // namespace corvix::desk
