// The account's session token, the remembered login of the sign-in dialog and
// the sync PIN file. The Chinese texts are the messages of failed commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.h"
#include "core/base.h"
#include "account/records.h"

namespace corvix {

struct SavedLogin {
  std::string account;
  std::optional<std::string> password;  // absent: remember the account only

  bool operator==(const SavedLogin&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::SavedLogin, account, (password, nullable));

}  // namespace zembrik::record

namespace corvix::store {

// The session token; none when there is none (failures are logged).
std::optional<std::string> auth_get_token();
void auth_save_token(std::string_view token);
void auth_clear_token();

Status save_remembered_login(std::string_view account, std::optional<std::string> password);
// The remembered login; none when nothing (or only an account of white space) is remembered.
Result<std::optional<SavedLogin>> auth_remember_load();
Status auth_remember_clear();

// sync-pin-settings.json in the data directory.
std::optional<PinSettings> load_pin_settings();
Status save_pin_settings_file(const PinSettings& settings);
void delete_pin_settings_file();

}  // namespace corvix::store
