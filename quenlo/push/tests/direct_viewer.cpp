// The viewer's end of a direct link, for the push session's tests: dials the
// agent through the relay's STUN answer and "rv" pairing, then records what
// the agent sends over the link into a file until the link ends or the time
// is up. Prints "connected ROUTE" or "fallback REASON" once the attempt ends.
//
// Usage: quenlo_direct_viewer RELAY ROOM FILE SECONDS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "vorlink/direct_link.h"
#include "vorlink/route.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  if (argc != 5) {
    std::cerr << "usage: quenlo_direct_viewer RELAY ROOM FILE SECONDS\n";
    return 2;
  }
  const auto relay = vorlink::parse_socket_address(argv[1]);
  if (!relay) {
    std::cerr << "quenlo_direct_viewer: not a socket address: " << argv[1] << "\n";
    return 2;
  }
  const auto seconds = std::chrono::seconds(std::atoi(argv[4]));
  const auto deadline = Clock::now() + seconds;

  vorlink::DirectLinkConfig config;
  config.room = argv[2];
  // The agent may still be building its encoder: the rendezvous waits long.
  config.handshake_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(seconds);
  config.relay_addr = *relay;
  config.stun_server = *relay;
  config.role = "client";
  config.seed = vorlink::next_attempt_seed();
  config.pid = static_cast<std::uint32_t>(::getpid());
  config.enabled = true;
  config.dial = true;
  vorlink::DirectOutcome outcome = vorlink::establish_direct_link(config);
  auto* connected = std::get_if<vorlink::Connected>(&outcome);
  if (!connected) {
    std::cout << "fallback " << vorlink::outcome_text(outcome) << std::endl;
    return 1;
  }
  std::cout << "connected " << vorlink::route_kind_name(connected->link.route) << std::endl;

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  vorlink::DirectStream& stream = *connected->link.stream;
  // The reads block: they run on their own thread, the deadline is kept here.
  auto recording = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      auto got = stream.read(buffer);
      if (!got || got.value() == 0) return;
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got.value()));
      out.flush();
    }
  });
  if (recording.wait_until(deadline) == std::future_status::timeout) {
    // The link stays up past our time: leave without waiting for the reader,
    // which flushes every piece it writes.
    std::cout << "time is up" << std::endl;
    std::_Exit(0);
  }
  std::cout << "the link ended" << std::endl;
  connected->link.closer();
  return 0;
}
