// Registering this machine with the devices service and its heartbeat.
#pragma once

#include <string>
#include <string_view>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix::devices {

using record::Json;

inline constexpr std::string_view kAgentVersion = "1.0.415";
inline constexpr std::string_view kLogTarget = "corvix_lib::devices";

// {"error":"credential_store_failed",…}: a credential that the store refused.
std::string credential_store_failed_text();

// POST /register with the machine's facts; stores the credential (asking for
// a new one when the service reused a device without sending one) and the
// identity. The answer as received, or the error text.
Result<Json> register_device(const std::string& session_id, std::string_view name);

// devices_unregister: POST /revoke for this machine's device id (none when it
// has none), then, whatever the answer, the credential deleted and the
// identity reset with optOut set. A registration still running when this
// resets stores nothing afterwards. The answer, the local answer, or the error.
Result<Json> unregister_this_device(const std::string& session_id);

// POST /heartbeat with the credential and the machine's facts.
Result<Json> send_heartbeat(const std::string& credential);

}  // namespace corvix::devices
