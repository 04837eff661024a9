#include "account/commands.h"

#include "account/announcements.h"
#include "account/sign_in.h"
#include "account/sign_on.h"
#include "account/sync_transfer.h"
#include "account/update.h"
#include "system/open_link.h"
#include "base/unicode_text.h"
#include "core/base.h"
#include "account/records.h"

namespace corvix::account {

namespace {

struct AuthOpenExternal {
  std::string url;
};

struct AuthRememberSave {
  std::string account;
  std::optional<std::string> password;
};

struct AuthSavePinSettings {
  PinSettings settings;
};

struct AuthSaveToken {
  std::string token;
};

struct AuthSsoExchange {
  std::string code;
};

struct AuthSsoLoginEmailCode {
  std::string email;
  std::string code;
};

struct AuthSsoLoginPassword {
  std::string account;
  std::string password;
};

struct AuthSsoLoginSms {
  std::string phone;
  std::string code;
};

struct AuthSsoLogout {
  std::string sid;
};

struct AuthSsoProfile {
  std::string sid;
};

struct AuthSsoRegisterEmail {
  std::string email;
  std::string password;
  std::string code;
};

struct AuthSsoSendEmailCode {
  std::string email;
  std::string purpose;
};

struct AuthSsoSendSmsCode {
  std::string phone;
  std::string purpose;
};

struct AuthSsoWebHandoff {
  std::string sid;
};

struct AuthSsoWechatStatus {
  std::string state;
};

struct SyncPull {
  std::string token;
  std::optional<std::string> deviceId;
};

struct SyncPush {
  std::string token;
  SyncBlob blob;
  std::optional<std::string> deviceId;
};

struct UpdateInstall {
  std::string installerUrl;
  std::string installerSha256;
};

struct UsageReport {
  std::string token;
  UsageReportPayload payload;
};

}  // namespace

}  // namespace corvix::account

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::account::AuthOpenExternal, url);

ZEMBRIK_RECORD(corvix::account::AuthRememberSave, account, password);

ZEMBRIK_RECORD(corvix::account::AuthSavePinSettings, settings);

ZEMBRIK_RECORD(corvix::account::AuthSaveToken, token);

ZEMBRIK_RECORD(corvix::account::AuthSsoExchange, code);

ZEMBRIK_RECORD(corvix::account::AuthSsoLoginEmailCode, email, code);

ZEMBRIK_RECORD(corvix::account::AuthSsoLoginPassword, account, password);

ZEMBRIK_RECORD(corvix::account::AuthSsoLoginSms, phone, code);

ZEMBRIK_RECORD(corvix::account::AuthSsoLogout, sid);

ZEMBRIK_RECORD(corvix::account::AuthSsoProfile, sid);

ZEMBRIK_RECORD(corvix::account::AuthSsoRegisterEmail, email, password, code);

ZEMBRIK_RECORD(corvix::account::AuthSsoSendEmailCode, email, purpose);

ZEMBRIK_RECORD(corvix::account::AuthSsoSendSmsCode, phone, purpose);

ZEMBRIK_RECORD(corvix::account::AuthSsoWebHandoff, sid);

ZEMBRIK_RECORD(corvix::account::AuthSsoWechatStatus, state);

ZEMBRIK_RECORD(corvix::account::SyncPull, token, deviceId);

ZEMBRIK_RECORD(corvix::account::SyncPush, token, blob, deviceId);

ZEMBRIK_RECORD(corvix::account::UpdateInstall, installerUrl, installerSha256);

ZEMBRIK_RECORD(corvix::account::UsageReport, token, payload);

}  // namespace zembrik::record

namespace corvix::account {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;
using bridge::to_json;
using bridge::written;

template <class T>
std::string json_or_null(const std::optional<T>& value) {
  return value ? to_json(*value) : "null";
}

CommandResult auth_get_token() { return json_or_null(store::auth_get_token()); }

CommandResult auth_save_token(const AuthSaveToken& args) {
  store::auth_save_token(args.token);
  return std::string("null");
}

CommandResult auth_clear_token() {
  store::auth_clear_token();
  return std::string("null");
}

CommandResult auth_get_pin_settings() { return json_or_null(store::load_pin_settings()); }

CommandResult auth_save_pin_settings(const AuthSavePinSettings& args) {
  return null_or_error(store::save_pin_settings_file(args.settings));
}

CommandResult auth_clear_pin_settings() {
  store::delete_pin_settings_file();
  return std::string("null");
}

CommandResult auth_remember_load() {
  auto login = store::auth_remember_load();
  if (!login) return login.failure();
  return json_or_null(login.value());
}

CommandResult auth_remember_clear() { return null_or_error(store::auth_remember_clear()); }

CommandResult auth_remember_save(const AuthRememberSave& args) {
  if (trim_white_space(args.account).empty()) return Error{"账号为空，不保存"};
  return null_or_error(store::save_remembered_login(args.account, args.password));
}

// A sign-on answer as the command's result, or the SSO error text.
template <class Read>
CommandResult sso_answer(const Result<Json>& answer, Read read) {
  if (!answer) return Error{sso_error_text(answer.error()), answer.failure().kind};
  return read(answer.value());
}

std::string as_received(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string login_result(const Json& answer) { return sso_login_result(answer).dump(); }
std::string profile_result(const Json& answer) {
  OrderedJson result = OrderedJson::object();
  result["user"] = parse_sso_profile(answer);
  return result.dump();
}

CommandResult auth_sso_send_sms_code(const AuthSsoSendSmsCode& args) {
  return sso_answer(sso_post("/sms/code", {{"phone", args.phone}, {"purpose", args.purpose}}), as_received);
}

CommandResult auth_sso_login_sms(const AuthSsoLoginSms& args) {
  return sso_answer(sso_post("/login/sms", {{"phone", args.phone}, {"code", args.code}, {"remember", "true"}}), login_result);
}

CommandResult auth_sso_send_email_code(const AuthSsoSendEmailCode& args) {
  return sso_answer(sso_post("/email/code", {{"email", args.email}, {"purpose", args.purpose}}), as_received);
}

CommandResult auth_sso_login_email_code(const AuthSsoLoginEmailCode& args) {
  return sso_answer(sso_post("/login/code", {{"email", args.email}, {"code", args.code}, {"remember", "true"}}), login_result);
}

CommandResult auth_sso_register_email(const AuthSsoRegisterEmail& args) {
  return sso_answer(sso_post("/register", {{"email", args.email}, {"password", args.password}, {"code", args.code}}), login_result);
}

CommandResult auth_sso_login_password(const AuthSsoLoginPassword& args) {
  return sso_answer(sso_post("/login/password", {{"account", args.account}, {"password", args.password}, {"remember", "true"}}),
                    login_result);
}

CommandResult auth_sso_wechat_qr() { return sso_answer(sso_post("/wechat/qr", {}), as_received); }

CommandResult auth_sso_wechat_status(const AuthSsoWechatStatus& args) {
  return sso_answer(sso_get(sso_query_url("/wechat/status", {{"state", args.state}}), std::nullopt), as_received);
}

CommandResult auth_sso_exchange(const AuthSsoExchange& args) {
  return sso_answer(sso_post("/token/exchange", {{"code", args.code}}), profile_result);
}

CommandResult auth_sso_profile(const AuthSsoProfile& args) {
  return sso_answer(sso_get(sso_origin() + "/api/account/profile", args.sid), profile_result);
}

// Signing out locally never depends on the service: a failure is a warning.
CommandResult auth_sso_logout(const AuthSsoLogout& args) {
  const auto answer = sso_get(sso_origin() + "/logout?format=json", args.sid);
  if (!answer) return OrderedJson{{"logout", true}, {"warning", answer.error()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  return as_received(answer.value());
}

CommandResult auth_sso_web_handoff(const AuthSsoWebHandoff& args) {
  return sso_answer(sso_get(sso_query_url("/web/handoff", {}), args.sid), as_received);
}

CommandResult auth_open_external(const AuthOpenExternal& args) {
  if (!args.url.starts_with("https://")) return Error{"仅支持 https 链接", ErrorKind::invalid_argument};
  if (const Status opened = system::open_web_link(args.url); !opened) return Error{"打开浏览器失败: " + opened.error()};
  return std::string("null");
}

CommandResult sync_pull_command(const SyncPull& args) {
  return written(account::sync_pull(args.token, args.deviceId), as_received);
}

CommandResult sync_push_command(const SyncPush& args) {
  return written(account::sync_push(args.token, args.blob, args.deviceId), as_received);
}

CommandResult update_check() {
  return written(update::update_check(), [](const update::UpdateCheckResult& result) { return to_json(result); });
}

// The page's digest is not trusted: the manifest fetched again natively gives it.
CommandResult update_install(const UpdateInstall& args) { return null_or_error(update::update_install(args.installerUrl)); }

CommandResult announcement_get() {
  return written(corvix::announcement_get(), [](const std::optional<AnnouncementResult>& announcement) {
    return announcement ? record::to_text(*announcement, record::Style::compact) : std::string("null");
  });
}

CommandResult usage_report(const UsageReport& args) {
  return written(corvix::usage_report(args.token, args.payload), [](const Json& answer) { return answer.dump(); });
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&announcement_get, std::optional<AnnouncementResult>>("announcement_get", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_clear_pin_settings, void>("auth_clear_pin_settings", Kind::sync),
      command<&auth_clear_token, void>("auth_clear_token", Kind::sync),
      command<&auth_get_pin_settings, std::optional<PinSettings>>("auth_get_pin_settings", Kind::sync),
      command<&auth_get_token, std::optional<std::string>>("auth_get_token", Kind::sync),
      command<&auth_open_external, void>("auth_open_external", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_remember_clear, void>("auth_remember_clear", Kind::sync),
      command<&auth_remember_load, std::optional<SavedLogin>>("auth_remember_load", Kind::sync),
      command<&auth_remember_save, void>("auth_remember_save", Kind::sync),
      command<&auth_save_pin_settings, void>("auth_save_pin_settings", Kind::sync),
      command<&auth_save_token, void>("auth_save_token", Kind::sync),
      command<&auth_sso_exchange, account::SsoUser>("auth_sso_exchange", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_login_email_code, account::SsoSignIn>("auth_sso_login_email_code", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_login_password, account::SsoSignIn>("auth_sso_login_password", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_login_sms, account::SsoSignIn>("auth_sso_login_sms", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_logout, bridge::ServiceAnswer>("auth_sso_logout", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_profile, account::SsoUser>("auth_sso_profile", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_register_email, account::SsoSignIn>("auth_sso_register_email", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_send_email_code, bridge::ServiceAnswer>("auth_sso_send_email_code", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_send_sms_code, bridge::ServiceAnswer>("auth_sso_send_sms_code", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_web_handoff, bridge::ServiceAnswer>("auth_sso_web_handoff", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_wechat_qr, bridge::ServiceAnswer>("auth_sso_wechat_qr", Kind::async, bridge::kWaitsOnPeer),
      command<&auth_sso_wechat_status, bridge::ServiceAnswer>("auth_sso_wechat_status", Kind::async, bridge::kWaitsOnPeer),
      command<&sync_pull_command, bridge::ServiceAnswer>("sync_pull", Kind::async, bridge::kWaitsOnPeer),
      command<&sync_push_command, bridge::ServiceAnswer>("sync_push", Kind::async, bridge::kWaitsOnPeer),
      command<&update_check, update::UpdateCheckResult>("update_check", Kind::async, bridge::kWaitsOnPeer),
      command<&update_install, void>("update_install", Kind::async, bridge::kWaitsOnPeer),
      command<&usage_report, bridge::ServiceAnswer>("usage_report", Kind::async, bridge::kWaitsOnPeer),
  };
  return table;
}

}  // namespace corvix::account
