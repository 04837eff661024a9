// The stream's direct leg: one attempt per stream task at a direct QUIC link
// to the agent (through the plaintext relay's rendezvous), under a 20-second
// fuse; an established link is read by the thread "vorlink-read" into a
// queue of at most 16 chunks. Every failure falls back to the relay.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/bounded_queue.h"
#include "session/doorbell.h"
#include "vorlink/direct_link.h"

namespace corvix::viewer::stream {

inline constexpr std::chrono::seconds kDirectFuse{20};
inline constexpr std::size_t kDirectChunks = 16;
inline constexpr std::size_t kDirectReadSize = 65536;

struct DirectFeed {
  QueueReceiver<std::vector<std::uint8_t>> chunks;
  std::function<void()> closer;  // ends the link ("session-end")
  vorlink::RouteKind route = vorlink::RouteKind::relay_tcp_ws;
};

// "直连·IPv6", "直连·IPv4打洞" or "直连".
std::string leg_label(vorlink::RouteKind route);
// The `leg` statistic: 2 IPv6, 1 IPv4 hole-punched, 0 otherwise.
std::uint8_t leg_number(vorlink::RouteKind route);

// The attempt; rings `bell` when its result is in and for every chunk read
// later. None: use the relay (the reason is logged).
boost::asio::awaitable<std::optional<DirectFeed>> attempt_direct_leg(std::string room, std::string token,
                                                                     std::string relay_address,
                                                                     boost::asio::thread_pool* runtime,
                                                                     session::Doorbell bell);

// Starts "vorlink-read" over an established link. Its chunks, each as read,
// go into the feed's queue; the queue closes when the link ends.
DirectFeed spawn_direct_reader(vorlink::DirectLink link, session::Doorbell bell);

}  // namespace corvix::viewer::stream
