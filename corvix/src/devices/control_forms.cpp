#include "devices/control_forms.h"

#include "account/devices_client.h"
#include "base/unicode_text.h"

namespace corvix::devices {

net::HeaderList authorize_payload(std::string_view device_id, std::string_view password, std::string_view totp_code,
                                  std::string_view auth_mode, std::string_view win_user) {
  const std::string_view mode_text = trim_white_space(auth_mode);
  const std::string mode = mode_text == "owner" ? "owner" : mode_text == "system" ? "system" : "password";
  net::HeaderList form{{"device_id", std::string(device_id)}, {"password", std::string(password)}, {"auth_mode", mode}};
  if (const std::string_view user = trim_white_space(win_user); mode == "system" && !user.empty())
    form.emplace_back("win_user", std::string(user));
  if (const std::string_view code = trim_white_space(totp_code); !code.empty()) form.emplace_back("totp_code", std::string(code));
  return form;
}

net::HeaderList win_cred_payload(std::string_view device_id, std::string_view password, std::string_view win_user,
                                 std::string_view win_password, bool clear, std::string_view auth_mode) {
  return {{"device_id", std::string(device_id)},
          {"password", std::string(password)},
          {"auth_mode", trim_white_space(auth_mode) == "owner" ? "owner" : "password"},
          {"win_user", std::string(win_user)},
          {"win_password", std::string(win_password)},
          {"clear", clear ? "1" : "0"}};
}

std::string access_logs_path(std::string_view device_id, const std::string* limit) {
  std::string query;
  if (!device_id.empty()) query = "device_id=" + account::query_encode(device_id);
  if (limit) query += (query.empty() ? "" : "&") + std::string("limit=") + *limit;
  return query.empty() ? "/access-logs" : "/access-logs?" + query;
}

}  // namespace corvix::devices
