// A QUIC stream to the desk relay: the relay's CA as the only trust anchor,
// its name as the TLS server name, one bidirectional stream whose bytes are
// the caller's from the first.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vorlink/stream_conn.h"

namespace vorlink {

struct RelayQuicSettings {
  std::string ca_pem;
  std::string server_name;
  std::string alpn;
  std::chrono::milliseconds step_timeout{3000};  // the handshake, then the stream's opening
};

// Connects from UDP 0.0.0.0 (or [::]) port 0 to `address` ("a.b.c.d:port"
// or "[v6]:port"). Writes queue at most 2 chunks; a chunk not sent within
// the write time-out (10 s, see set_write_timeout) fails the stream.
zembrik::Result<std::unique_ptr<StreamConn>> connect_relay_stream(std::string_view address,
                                                                  const RelayQuicSettings& settings);

}  // namespace vorlink
