// The stream channel's connection for a push target: QUIC to the relay with
// its pinned CA, the plain TCP fallback that "_proto_enc.txt" may forbid,
// plain TCP to a receiver, and the sender's reconnect with back-off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "push/stream_sender.h"
#include "session/idr_requests.h"
#include "side_channel/side_channel.h"
#include "support/push_target.h"
#include "vorlink/stream_conn.h"

namespace quenlo::push {

inline constexpr std::string_view kRelayAlpn = "zembrik-desk/1";
inline constexpr std::string_view kDefaultRelayName = "relay.zembrik.net";
inline constexpr std::string_view kRelayCaName = "_proto_relay_ca.pem";
inline constexpr std::chrono::milliseconds kQuicStepTimeout{3000};
inline constexpr std::chrono::milliseconds kPushConnectTimeout{5000};

// What the QUIC path reads beside the executable: the relay's CA (the only
// trust anchor) from "_proto_relay_ca.pem" and the relay's TLS name from the
// "relay_name" key of "_proto_enc.txt".
struct RelayTrust {
  std::optional<std::string> ca_pem;  // none: the file is missing or unreadable
  std::string server_name{kDefaultRelayName};
};
RelayTrust read_relay_trust(const std::filesystem::path& folder);

// The "plain_fallback" key of "_proto_enc.txt" (its text, none when there is
// no file): "0", "no", "off" and "false" in any case forbid the fallback.
bool plain_fallback_allowed(const std::optional<std::string>& settings_text);

// Plain TCP fallbacks attempted by this process.
std::atomic<std::uint64_t>& plain_fallback_count();

struct PushEnvironment {
  std::filesystem::path folder;  // beside the executable
  session::LogSink log;
  std::chrono::milliseconds quic_step_timeout = kQuicStepTimeout;
  std::chrono::milliseconds tcp_timeout = kPushConnectTimeout;
};
PushEnvironment process_push_environment();

// A QUIC stream to the relay with the handshake line already queued.
zembrik::Result<std::unique_ptr<vorlink::StreamConn>> connect_relay_quic(const support::PushTarget& target,
                                                                         std::string_view channel,
                                                                         const PushEnvironment& env);

// The fallback: TCP to the same host and port with the handshake written;
// none when forbidden or failed (both logged).
std::unique_ptr<vorlink::StreamConn> connect_push_tcp(const support::PushTarget& target, std::string_view quic_error,
                                                      const PushEnvironment& env);

// TCP to a plain receiver: nothing written.
zembrik::Result<std::unique_ptr<vorlink::StreamConn>> connect_plain(const support::SocketAddress& address,
                                                                    std::chrono::milliseconds timeout);

// The floor of the wait before a reconnect attempt, by the count of false
// reconnections, and the wait before attempt `attempt` (from 1).
std::chrono::milliseconds reconnect_floor(std::uint64_t false_reconnects);
std::chrono::milliseconds reconnect_wait(std::uint32_t attempt, std::uint64_t false_reconnects);

// What ends a reconnect besides its stop flag and deadline (the session is
// ending: no attempt is worth making), and what runs right before its first
// attempt; either may be empty.
struct ReconnectHooks {
  std::function<bool()> ending;
  std::function<void()> trying;
};

// Reconnects until it has a connection; none once `stop` is raised, the
// deadline passed or the hooks say the session is ending. On success the
// stats count it and the reconnected flag is set.
std::unique_ptr<vorlink::StreamConn> connect_push(const support::PushTarget& target, SenderStats& stats,
                                                  std::uint64_t false_reconnects, const side_channel::StopFlag& stop,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const PushEnvironment& env, const ReconnectHooks& hooks = {});

}  // namespace quenlo::push
