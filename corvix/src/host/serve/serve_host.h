// The headless host: the command bridge over HTTP and the event stream over
// one WebSocket, on 127.0.0.1 only. A browser loads the front end from
// http://127.0.0.1:PORT/#token=HEX; the fragment hands the per-launch token to
// the page, which sends it with every command (header x-corvix-token) and as
// the first message on /__events. Assets need no token; every request must
// name this host in Host and, when it sends one, in Origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>

#include "core/app.h"
#include "bridge/assets.h"
#include "bridge/call.h"
#include "bridge/note.h"
#include "core/event_hub.h"
#include "core/base.h"

namespace corvix::host {

struct ServeOptions {
  std::uint16_t port = 0;  // 0: a free port
  std::size_t max_body = std::size_t{64} << 20;
  // How long a new WebSocket may take to send the token.
  std::chrono::milliseconds token_wait{10'000};
  // A WebSocket with more events than this waiting for its client is dropped.
  // Terminal output waits for the page's acknowledgements (flow control), and
  // a terminal's output joins its waiting frame, so a page that reads and
  // acknowledges, however slowly, stays below these: all terminals together
  // have at most about 32 Mi UTF-16 units in flight (OutputFlow's shared
  // window, plus one read each), up to three bytes each, so 160 MiB holds
  // that for hundreds of flooding tabs. One that does not read at all is
  // dropped once more than that waits for it (another page acknowledging,
  // or events other than output), and is also closed by the socket's own
  // timeouts.
  std::size_t max_pending_events = 10'000;
  std::size_t max_pending_bytes = std::size_t{160} << 20;
  // The commands a page may also send over its event socket, without an
  // answer: the acknowledgements of terminal output, which would otherwise
  // each wait for an HTTP round trip of their own.
  bridge::NoteCommands note_commands = bridge::kPageNoteCommands;
};

class ServeHost {
 public:
  // The hub, the assets and whatever the handler uses outlive the host. The
  // handler runs on an I/O thread: it returns at once and answers later from
  // any thread (the dispatcher runs no command body on the caller's thread).
  ServeHost(bridge::EventHub& events, const bridge::Assets& assets, bridge::CallHandler handler,
            ServeOptions options = {});
  ~ServeHost();
  ServeHost(const ServeHost&) = delete;
  ServeHost& operator=(const ServeHost&) = delete;

  // Draws the token, listens and starts the I/O threads.
  Status start();
  // Closes every connection and joins the threads; answers given later are dropped.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;  // 64 lowercase hex digits; for tests, never for logs
  std::string url() const;           // http://127.0.0.1:PORT/#token=HEX

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `corvix --serve`: serves until SIGINT or SIGTERM, after printing the one line
// "corvix: serving <url>" to standard output. 0 on a clean stop, 1 when it
// cannot start.
// The port `corvix --serve` takes when none is given, so the page's origin (and
// what the page keeps for it) stays the same from one start to the next.
inline constexpr std::uint16_t kDefaultServePort = 47821;

// A started host on `port`; without one on `default_port`, or, with a note on
// standard error, on a free port when that one is in use.
Result<std::unique_ptr<ServeHost>> start_serve_host(bridge::EventHub& events, const bridge::Assets& assets,
                                                    bridge::CallHandler handler, std::optional<std::uint16_t> port,
                                                    ServeOptions options = {},
                                                    std::uint16_t default_port = kDefaultServePort);

// Serves until a signal or the quit command (port as start_serve_host takes it).
int run_serve_host(App& app, bridge::CallHandler handler, const bridge::Assets& assets,
                   std::optional<std::uint16_t> port);

}  // namespace corvix::host
