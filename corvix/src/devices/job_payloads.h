// The readers of what the devices service sends this machine: the members of
// its answers that the agent acts on, and the parameters of the two jobs.
// Pure functions; integers are JSON integers (5.0 is not one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/codec.h"
#include "base/record/record.h"
#include "core/base.h"

namespace corvix::devices {

using record::Json;

// The command error text of a 2xx answer object whose "error" is a non-empty
// text: the service refused after all. None for any other answer.
std::optional<std::string> answer_failure(const Json& answer);

// The code of a command error text {"error": code, …}; empty when it has none.
std::string error_code_of(std::string_view error_text);
// The service no longer accepts this machine's credential.
bool is_revoked_credential(std::string_view error_text);

// Seconds to the next heartbeat: online_secs / 3 within 15 to 120 for a
// positive JSON integer online_secs, else 30.
int heartbeat_interval_secs(const Json& answer);

struct DeskStart {
  std::string relay;
  std::string room;
  std::string ticket;
};
Result<DeskStart> parse_desk_start_payload(std::string_view payload);
std::optional<std::uint32_t> parse_qcap(std::string_view payload);
bool parse_force_flag(std::string_view payload);

// A relay this machine's agent may stream to: the configured service host,
// as "wss://host[:port][/path]", "https://host[:port][/path]" or
// "host:port". Plain ws:// or http://, user info, another host or a bad port
// are refused with the text the job reports as "bad_payload".
Status check_relay(std::string_view relay, std::string_view service_host);

struct AssistRequestEvent {
  std::string requestId;
  std::string from;
  std::string fromDev;
  std::string ip;
  std::uint32_t ttl = 60;

  bool operator==(const AssistRequestEvent&) const = default;
};
Result<AssistRequestEvent> parse_assist_request_payload(std::string_view payload);

}  // namespace corvix::devices

namespace zembrik::record {
ZEMBRIK_RECORD(corvix::devices::AssistRequestEvent, requestId, from, fromDev, ip, ttl);
}  // namespace zembrik::record
