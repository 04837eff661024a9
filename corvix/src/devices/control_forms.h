// The form builders of the access-control requests.
#pragma once

#include <string>
#include <string_view>

#include "net/header_field.h"

namespace corvix::devices {

// "device_id", "password", "auth_mode" ("owner", "system" or "password"),
// "win_user" (system mode, trimmed, when not blank), "totp_code" (trimmed,
// when not blank).
net::HeaderList authorize_payload(std::string_view device_id, std::string_view password, std::string_view totp_code,
                                  std::string_view auth_mode, std::string_view win_user);
// Always six fields; "auth_mode" is "owner" or "password".
net::HeaderList win_cred_payload(std::string_view device_id, std::string_view password, std::string_view win_user,
                                 std::string_view win_password, bool clear, std::string_view auth_mode);
// "/access-logs" with "device_id" (encoded, when not empty) and "limit".
std::string access_logs_path(std::string_view device_id, const std::string* limit);

}  // namespace corvix::devices
