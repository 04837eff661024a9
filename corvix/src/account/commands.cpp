#include "account/commands.h"

#include "account/announcements.h"
#include "account/sign_in.h"
#include "account/update.h"
#include "base/unicode_text.h"
#include "core/base.h"
#include "account/records.h"

namespace corvix::account {

namespace {

struct AssistDecide {
  std::string requestId;
  bool approve;
};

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

struct DevicesAccessLogs {
  std::string sid;
  std::optional<std::string> deviceId;
  std::optional<std::uint64_t> limit;
};

struct DevicesAssistCancel {
  std::string sid;
  std::string requestId;
};

struct DevicesAssistConfig {
  std::string sid;
  std::string deviceId;
  std::string action;
};

struct DevicesAssistPoll {
  std::string sid;
  std::string requestId;
};

struct DevicesAssistRequest {
  std::string sid;
  std::string code;
  std::optional<std::string> verifyCode;
  std::optional<std::string> deviceName;
};

struct DevicesAssistSelf {
  std::string sid;
  std::string deviceId;
};

struct DevicesAuthorize {
  std::string sid;
  std::string deviceId;
  std::string password;
  std::optional<std::string> totpCode;
  std::optional<std::string> authMode;
  std::optional<std::string> winUser;
};

struct DevicesCloseTunnel {
  std::uint16_t port;
};

struct DevicesDeskSession {
  std::string sid;
  std::string ticket;
  std::string deviceId;
  std::optional<bool> force;
};

struct DevicesDeskStatus {
  std::string sid;
  std::string ticket;
  std::string deviceId;
  std::string room;
};

struct DevicesGetPrefs {
  std::string sid;
};

struct DevicesJobResult {
  std::string sid;
  std::string ticket;
  std::string jobId;
};

struct DevicesList {
  std::string sid;
};

struct DevicesOpenTunnel {
  std::string sid;
  std::string ticket;
  std::string deviceId;
  std::optional<std::uint16_t> targetPort;
  std::optional<std::string> baseUrl;
};

struct DevicesRegister {
  std::string sid;
  std::string name;
};

struct DevicesRevoke {
  std::string sid;
  std::string deviceId;
};

struct DevicesRotateCredential {
  std::string sid;
  std::string deviceId;
};

struct DevicesSetPassword {
  std::string sid;
  std::string deviceId;
  std::string password;
};

struct DevicesSetPolicy {
  std::string sid;
  std::string deviceId;
  bool enabled;
  std::optional<std::string> controlMode;
  std::optional<std::uint64_t> ticketTtlSecs;
};

struct DevicesSetPrefs {
  std::string sid;
  std::string payload;
};

struct DevicesSetWinCred {
  std::string sid;
  std::string deviceId;
  std::string password;
  std::optional<std::string> winUser;
  std::optional<std::string> winPassword;
  std::optional<bool> clear;
  std::optional<std::string> authMode;
};

struct DevicesTicketList {
  std::string sid;
};

struct DevicesTicketRevoke {
  std::string sid;
  std::string ticketId;
};

struct DevicesTotpConfirm {
  std::string sid;
  std::string deviceId;
  std::string secret;
  std::string code;
};

struct DevicesTotpInit {
  std::string sid;
  std::string deviceId;
};

struct DevicesTotpRemove {
  std::string sid;
  std::string deviceId;
};

struct DevicesUnattendedBootstrap {
  std::string sid;
  std::string deviceId;
};

struct DevicesUnattendedStatus {
  std::string sid;
  std::string deviceId;
};

struct DevicesUnregister {
  std::string sid;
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

template <>
struct Describe<corvix::account::AssistDecide> {
  using R = corvix::account::AssistDecide;
  static constexpr std::string_view name = "AssistDecide";
  static constexpr std::array fields{
      required_field<&R::requestId>("requestId"),
      required_field<&R::approve>("approve"),
  };
};

template <>
struct Describe<corvix::account::AuthOpenExternal> {
  using R = corvix::account::AuthOpenExternal;
  static constexpr std::string_view name = "AuthOpenExternal";
  static constexpr std::array fields{
      required_field<&R::url>("url"),
  };
};

template <>
struct Describe<corvix::account::AuthRememberSave> {
  using R = corvix::account::AuthRememberSave;
  static constexpr std::string_view name = "AuthRememberSave";
  static constexpr std::array fields{
      required_field<&R::account>("account"),
      optional_field<&R::password>("password"),
  };
};

template <>
struct Describe<corvix::account::AuthSavePinSettings> {
  using R = corvix::account::AuthSavePinSettings;
  static constexpr std::string_view name = "AuthSavePinSettings";
  static constexpr std::array fields{
      required_field<&R::settings>("settings"),
  };
};

template <>
struct Describe<corvix::account::AuthSaveToken> {
  using R = corvix::account::AuthSaveToken;
  static constexpr std::string_view name = "AuthSaveToken";
  static constexpr std::array fields{
      required_field<&R::token>("token"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoExchange> {
  using R = corvix::account::AuthSsoExchange;
  static constexpr std::string_view name = "AuthSsoExchange";
  static constexpr std::array fields{
      required_field<&R::code>("code"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoLoginEmailCode> {
  using R = corvix::account::AuthSsoLoginEmailCode;
  static constexpr std::string_view name = "AuthSsoLoginEmailCode";
  static constexpr std::array fields{
      required_field<&R::email>("email"),
      required_field<&R::code>("code"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoLoginPassword> {
  using R = corvix::account::AuthSsoLoginPassword;
  static constexpr std::string_view name = "AuthSsoLoginPassword";
  static constexpr std::array fields{
      required_field<&R::account>("account"),
      required_field<&R::password>("password"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoLoginSms> {
  using R = corvix::account::AuthSsoLoginSms;
  static constexpr std::string_view name = "AuthSsoLoginSms";
  static constexpr std::array fields{
      required_field<&R::phone>("phone"),
      required_field<&R::code>("code"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoLogout> {
  using R = corvix::account::AuthSsoLogout;
  static constexpr std::string_view name = "AuthSsoLogout";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoProfile> {
  using R = corvix::account::AuthSsoProfile;
  static constexpr std::string_view name = "AuthSsoProfile";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoRegisterEmail> {
  using R = corvix::account::AuthSsoRegisterEmail;
  static constexpr std::string_view name = "AuthSsoRegisterEmail";
  static constexpr std::array fields{
      required_field<&R::email>("email"),
      required_field<&R::password>("password"),
      required_field<&R::code>("code"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoSendEmailCode> {
  using R = corvix::account::AuthSsoSendEmailCode;
  static constexpr std::string_view name = "AuthSsoSendEmailCode";
  static constexpr std::array fields{
      required_field<&R::email>("email"),
      required_field<&R::purpose>("purpose"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoSendSmsCode> {
  using R = corvix::account::AuthSsoSendSmsCode;
  static constexpr std::string_view name = "AuthSsoSendSmsCode";
  static constexpr std::array fields{
      required_field<&R::phone>("phone"),
      required_field<&R::purpose>("purpose"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoWebHandoff> {
  using R = corvix::account::AuthSsoWebHandoff;
  static constexpr std::string_view name = "AuthSsoWebHandoff";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::AuthSsoWechatStatus> {
  using R = corvix::account::AuthSsoWechatStatus;
  static constexpr std::string_view name = "AuthSsoWechatStatus";
  static constexpr std::array fields{
      required_field<&R::state>("state"),
  };
};

template <>
struct Describe<corvix::account::DevicesAccessLogs> {
  using R = corvix::account::DevicesAccessLogs;
  static constexpr std::string_view name = "DevicesAccessLogs";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      optional_field<&R::deviceId>("deviceId"),
      optional_field<&R::limit>("limit"),
  };
};

template <>
struct Describe<corvix::account::DevicesAssistCancel> {
  using R = corvix::account::DevicesAssistCancel;
  static constexpr std::string_view name = "DevicesAssistCancel";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::requestId>("requestId"),
  };
};

template <>
struct Describe<corvix::account::DevicesAssistConfig> {
  using R = corvix::account::DevicesAssistConfig;
  static constexpr std::string_view name = "DevicesAssistConfig";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::action>("action"),
  };
};

template <>
struct Describe<corvix::account::DevicesAssistPoll> {
  using R = corvix::account::DevicesAssistPoll;
  static constexpr std::string_view name = "DevicesAssistPoll";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::requestId>("requestId"),
  };
};

template <>
struct Describe<corvix::account::DevicesAssistRequest> {
  using R = corvix::account::DevicesAssistRequest;
  static constexpr std::string_view name = "DevicesAssistRequest";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::code>("code"),
      optional_field<&R::verifyCode>("verifyCode"),
      optional_field<&R::deviceName>("deviceName"),
  };
};

template <>
struct Describe<corvix::account::DevicesAssistSelf> {
  using R = corvix::account::DevicesAssistSelf;
  static constexpr std::string_view name = "DevicesAssistSelf";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesAuthorize> {
  using R = corvix::account::DevicesAuthorize;
  static constexpr std::string_view name = "DevicesAuthorize";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::password>("password"),
      optional_field<&R::totpCode>("totpCode"),
      optional_field<&R::authMode>("authMode"),
      optional_field<&R::winUser>("winUser"),
  };
};

template <>
struct Describe<corvix::account::DevicesCloseTunnel> {
  using R = corvix::account::DevicesCloseTunnel;
  static constexpr std::string_view name = "DevicesCloseTunnel";
  static constexpr std::array fields{
      required_field<&R::port>("port"),
  };
};

template <>
struct Describe<corvix::account::DevicesDeskSession> {
  using R = corvix::account::DevicesDeskSession;
  static constexpr std::string_view name = "DevicesDeskSession";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::ticket>("ticket"),
      required_field<&R::deviceId>("deviceId"),
      optional_field<&R::force>("force"),
  };
};

template <>
struct Describe<corvix::account::DevicesDeskStatus> {
  using R = corvix::account::DevicesDeskStatus;
  static constexpr std::string_view name = "DevicesDeskStatus";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::ticket>("ticket"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::room>("room"),
  };
};

template <>
struct Describe<corvix::account::DevicesGetPrefs> {
  using R = corvix::account::DevicesGetPrefs;
  static constexpr std::string_view name = "DevicesGetPrefs";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::DevicesJobResult> {
  using R = corvix::account::DevicesJobResult;
  static constexpr std::string_view name = "DevicesJobResult";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::ticket>("ticket"),
      required_field<&R::jobId>("jobId"),
  };
};

template <>
struct Describe<corvix::account::DevicesList> {
  using R = corvix::account::DevicesList;
  static constexpr std::string_view name = "DevicesList";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::DevicesOpenTunnel> {
  using R = corvix::account::DevicesOpenTunnel;
  static constexpr std::string_view name = "DevicesOpenTunnel";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::ticket>("ticket"),
      required_field<&R::deviceId>("deviceId"),
      optional_field<&R::targetPort>("targetPort"),
      optional_field<&R::baseUrl>("baseUrl"),
  };
};

template <>
struct Describe<corvix::account::DevicesRegister> {
  using R = corvix::account::DevicesRegister;
  static constexpr std::string_view name = "DevicesRegister";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::name>("name"),
  };
};

template <>
struct Describe<corvix::account::DevicesRevoke> {
  using R = corvix::account::DevicesRevoke;
  static constexpr std::string_view name = "DevicesRevoke";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesRotateCredential> {
  using R = corvix::account::DevicesRotateCredential;
  static constexpr std::string_view name = "DevicesRotateCredential";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesSetPassword> {
  using R = corvix::account::DevicesSetPassword;
  static constexpr std::string_view name = "DevicesSetPassword";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::password>("password"),
  };
};

template <>
struct Describe<corvix::account::DevicesSetPolicy> {
  using R = corvix::account::DevicesSetPolicy;
  static constexpr std::string_view name = "DevicesSetPolicy";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::enabled>("enabled"),
      optional_field<&R::controlMode>("controlMode"),
      optional_field<&R::ticketTtlSecs>("ticketTtlSecs"),
  };
};

template <>
struct Describe<corvix::account::DevicesSetPrefs> {
  using R = corvix::account::DevicesSetPrefs;
  static constexpr std::string_view name = "DevicesSetPrefs";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::payload>("payload"),
  };
};

template <>
struct Describe<corvix::account::DevicesSetWinCred> {
  using R = corvix::account::DevicesSetWinCred;
  static constexpr std::string_view name = "DevicesSetWinCred";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::password>("password"),
      optional_field<&R::winUser>("winUser"),
      optional_field<&R::winPassword>("winPassword"),
      optional_field<&R::clear>("clear"),
      optional_field<&R::authMode>("authMode"),
  };
};

template <>
struct Describe<corvix::account::DevicesTicketList> {
  using R = corvix::account::DevicesTicketList;
  static constexpr std::string_view name = "DevicesTicketList";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::DevicesTicketRevoke> {
  using R = corvix::account::DevicesTicketRevoke;
  static constexpr std::string_view name = "DevicesTicketRevoke";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::ticketId>("ticketId"),
  };
};

template <>
struct Describe<corvix::account::DevicesTotpConfirm> {
  using R = corvix::account::DevicesTotpConfirm;
  static constexpr std::string_view name = "DevicesTotpConfirm";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::secret>("secret"),
      required_field<&R::code>("code"),
  };
};

template <>
struct Describe<corvix::account::DevicesTotpInit> {
  using R = corvix::account::DevicesTotpInit;
  static constexpr std::string_view name = "DevicesTotpInit";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesTotpRemove> {
  using R = corvix::account::DevicesTotpRemove;
  static constexpr std::string_view name = "DevicesTotpRemove";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesUnattendedBootstrap> {
  using R = corvix::account::DevicesUnattendedBootstrap;
  static constexpr std::string_view name = "DevicesUnattendedBootstrap";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesUnattendedStatus> {
  using R = corvix::account::DevicesUnattendedStatus;
  static constexpr std::string_view name = "DevicesUnattendedStatus";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
      required_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::DevicesUnregister> {
  using R = corvix::account::DevicesUnregister;
  static constexpr std::string_view name = "DevicesUnregister";
  static constexpr std::array fields{
      required_field<&R::sid>("sid"),
  };
};

template <>
struct Describe<corvix::account::SyncPull> {
  using R = corvix::account::SyncPull;
  static constexpr std::string_view name = "SyncPull";
  static constexpr std::array fields{
      required_field<&R::token>("token"),
      optional_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::SyncPush> {
  using R = corvix::account::SyncPush;
  static constexpr std::string_view name = "SyncPush";
  static constexpr std::array fields{
      required_field<&R::token>("token"),
      required_field<&R::blob>("blob"),
      optional_field<&R::deviceId>("deviceId"),
  };
};

template <>
struct Describe<corvix::account::UpdateInstall> {
  using R = corvix::account::UpdateInstall;
  static constexpr std::string_view name = "UpdateInstall";
  static constexpr std::array fields{
      required_field<&R::installerUrl>("installerUrl"),
      required_field<&R::installerSha256>("installerSha256"),
  };
};

template <>
struct Describe<corvix::account::UsageReport> {
  using R = corvix::account::UsageReport;
  static constexpr std::string_view name = "UsageReport";
  static constexpr std::array fields{
      required_field<&R::token>("token"),
      required_field<&R::payload>("payload"),
  };
};

}  // namespace zembrik::record

namespace corvix::account {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;
using bridge::to_json;
using bridge::written;
using bridge::unbuilt;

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
      command<&announcement_get, std::optional<AnnouncementResult>>("announcement_get", Kind::async),
      unbuilt<AssistDecide>("assist_decide", Kind::async),
      command<&auth_clear_pin_settings, void>("auth_clear_pin_settings", Kind::sync),
      command<&auth_clear_token, void>("auth_clear_token", Kind::sync),
      command<&auth_get_pin_settings, std::optional<PinSettings>>("auth_get_pin_settings", Kind::sync),
      command<&auth_get_token, std::optional<std::string>>("auth_get_token", Kind::sync),
      unbuilt<AuthOpenExternal>("auth_open_external", Kind::async),
      command<&auth_remember_clear, void>("auth_remember_clear", Kind::sync),
      command<&auth_remember_load, std::optional<SavedLogin>>("auth_remember_load", Kind::sync),
      command<&auth_remember_save, void>("auth_remember_save", Kind::sync),
      command<&auth_save_pin_settings, void>("auth_save_pin_settings", Kind::sync),
      command<&auth_save_token, void>("auth_save_token", Kind::sync),
      unbuilt<AuthSsoExchange>("auth_sso_exchange", Kind::async),
      unbuilt<AuthSsoLoginEmailCode>("auth_sso_login_email_code", Kind::async),
      unbuilt<AuthSsoLoginPassword>("auth_sso_login_password", Kind::async),
      unbuilt<AuthSsoLoginSms>("auth_sso_login_sms", Kind::async),
      unbuilt<AuthSsoLogout>("auth_sso_logout", Kind::async),
      unbuilt<AuthSsoProfile>("auth_sso_profile", Kind::async),
      unbuilt<AuthSsoRegisterEmail>("auth_sso_register_email", Kind::async),
      unbuilt<AuthSsoSendEmailCode>("auth_sso_send_email_code", Kind::async),
      unbuilt<AuthSsoSendSmsCode>("auth_sso_send_sms_code", Kind::async),
      unbuilt<AuthSsoWebHandoff>("auth_sso_web_handoff", Kind::async),
      unbuilt("auth_sso_wechat_qr", Kind::async),
      unbuilt<AuthSsoWechatStatus>("auth_sso_wechat_status", Kind::async),
      unbuilt<DevicesAccessLogs>("devices_access_logs", Kind::async),
      unbuilt<DevicesAssistCancel>("devices_assist_cancel", Kind::async),
      unbuilt<DevicesAssistConfig>("devices_assist_config", Kind::async),
      unbuilt<DevicesAssistPoll>("devices_assist_poll", Kind::async),
      unbuilt<DevicesAssistRequest>("devices_assist_request", Kind::async),
      unbuilt<DevicesAssistSelf>("devices_assist_self", Kind::async),
      unbuilt<DevicesAuthorize>("devices_authorize", Kind::async),
      unbuilt<DevicesCloseTunnel>("devices_close_tunnel", Kind::async),
      unbuilt("devices_desk_current", Kind::async),
      unbuilt<DevicesDeskSession>("devices_desk_session", Kind::async),
      unbuilt<DevicesDeskStatus>("devices_desk_status", Kind::async),
      unbuilt("devices_desk_stop", Kind::async),
      unbuilt<DevicesGetPrefs>("devices_get_prefs", Kind::async),
      unbuilt<DevicesJobResult>("devices_job_result", Kind::async),
      unbuilt<DevicesList>("devices_list", Kind::async),
      unbuilt<DevicesOpenTunnel>("devices_open_tunnel", Kind::async),
      unbuilt<DevicesRegister>("devices_register", Kind::async),
      unbuilt<DevicesRevoke>("devices_revoke", Kind::async),
      unbuilt<DevicesRotateCredential>("devices_rotate_credential", Kind::async),
      unbuilt<DevicesSetPassword>("devices_set_password", Kind::async),
      unbuilt<DevicesSetPolicy>("devices_set_policy", Kind::async),
      unbuilt<DevicesSetPrefs>("devices_set_prefs", Kind::async),
      unbuilt<DevicesSetWinCred>("devices_set_win_cred", Kind::async),
      unbuilt("devices_status", Kind::async),
      unbuilt<DevicesTicketList>("devices_ticket_list", Kind::async),
      unbuilt<DevicesTicketRevoke>("devices_ticket_revoke", Kind::async),
      unbuilt<DevicesTotpConfirm>("devices_totp_confirm", Kind::async),
      unbuilt<DevicesTotpInit>("devices_totp_init", Kind::async),
      unbuilt<DevicesTotpRemove>("devices_totp_remove", Kind::async),
      unbuilt<DevicesUnattendedBootstrap>("devices_unattended_bootstrap", Kind::async),
      unbuilt<DevicesUnattendedStatus>("devices_unattended_status", Kind::async),
      unbuilt<DevicesUnregister>("devices_unregister", Kind::async),
      unbuilt<SyncPull>("sync_pull", Kind::async),
      unbuilt<SyncPush>("sync_push", Kind::async),
      command<&update_check, update::UpdateCheckResult>("update_check", Kind::async),
      command<&update_install, void>("update_install", Kind::async),
      command<&usage_report, record::Json>("usage_report", Kind::async),
  };
  return table;
}

}  // namespace corvix::account
