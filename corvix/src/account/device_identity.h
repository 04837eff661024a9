// What makes this machine a device of the devices service: device-identity.json
// in the data directory, the device credential in the credential store, and
// the machine facts that registration and heartbeats report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/records.h"
#include "core/base.h"

namespace corvix::account {

inline constexpr std::string_view kDevicesLogTarget = "corvix_lib::devices";

// The default identity when the file is missing or unreadable; never logs.
DeviceIdentity load_device_identity();
// Replaces the file whole (pretty JSON, mode 0600, atomically).
Status save_device_identity(const DeviceIdentity& identity);
// Reads, changes and writes the identity under the one identity lock, which
// threads of this process and other processes on the data directory share.
Status update_device_identity(const std::function<void(DeviceIdentity&)>& change);

// The stored fingerprint, or a new one made from /etc/machine-id (a random
// value without one) and stored. Kept for the life of the process, so a
// failed save never makes a new one per call.
std::string device_fingerprint();
// SHA-256 of "zembrik-device-v1|" and the text, as 64 lower-case hex digits.
std::string fingerprint_hash(std::string_view data);

std::optional<std::string> load_device_credential();
bool save_device_credential(std::string_view credential);
void delete_device_credential();

// COMPUTERNAME when set and not blank, else USERDOMAIN when set, else the
// system's host name, else "unknown".
std::string host_name();
// The kernel's name and release ("Linux 6.1.0-13-amd64"), read once; "linux"
// when it cannot be had.
std::string os_version_text();

bool is_virtual_adapter(std::string_view label);
// One private IPv4 address of an interface that is up, in dotted-decimal form;
// empty when none qualifies.
std::string local_lan_ip();

// The choice among (interface label, IPv4 address in host order) pairs: the
// private addresses of real adapters, 192.168/16 before 10/8 before
// 172.16/12, the earliest among equals; empty when none.
std::string choose_lan_address(const std::vector<std::pair<std::string, std::uint32_t>>& addresses);

}  // namespace corvix::account
