// The transport of the encrypted settings envelope: pull the stored one, push
// a new one. The envelope is carried unchanged; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/records.h"
#include "account/service_api.h"
#include "core/base.h"

namespace corvix::account {

// The service base address followed by "/api/sync.php".
std::string sync_endpoint();

// "X-Zembrik-Sid" with the token (left out when empty), then "X-Device-Id"
// when a non-empty device id is given.
http::HeaderList sync_headers(std::string_view token, const std::optional<std::string>& device_id);

// The service's answer as it came, or the request builder's error text.
Result<Json> sync_pull(const std::string& token, const std::optional<std::string>& device_id);
// The envelope as the JSON body, its keys in the order ciphertext, iv,
// auth_tag, salt, version.
Result<Json> sync_push(const std::string& token, const SyncBlob& blob, const std::optional<std::string>& device_id);

}  // namespace corvix::account
