#include "devices/commands.h"

#include "account/device_identity.h"
#include "account/devices_client.h"
#include "base/log.h"
#include "base/unicode_text.h"
#include "devices/agent_status.h"
#include "devices/control_forms.h"
#include "devices/device_agent.h"
#include "devices/hosting_port.h"
#include "devices/registration.h"

namespace corvix::devices {

namespace {

struct Sid {
  std::string sid;
};
struct SidDevice {
  std::string sid;
  std::string deviceId;
};
struct DevicesRegister {
  std::string sid;
  std::string name;
};
struct DevicesSetPrefs {
  std::string sid;
  std::string payload;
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
struct DevicesJobResult {
  std::string sid;
  std::string ticket;
  std::string jobId;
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
struct DevicesAuthorize {
  std::string sid;
  std::string deviceId;
  std::string password;
  std::optional<std::string> totpCode;
  std::optional<std::string> authMode;
  std::optional<std::string> winUser;
};
struct DevicesTicketRevoke {
  std::string sid;
  std::string ticketId;
};
struct DevicesAccessLogs {
  std::string sid;
  std::optional<std::string> deviceId;
  std::optional<std::uint64_t> limit;
};
struct DevicesTotpConfirm {
  std::string sid;
  std::string deviceId;
  std::string secret;
  std::string code;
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
struct DevicesAssistConfig {
  std::string sid;
  std::string deviceId;
  std::string action;
};
struct DevicesAssistRequest {
  std::string sid;
  std::string code;
  std::optional<std::string> verifyCode;
  std::optional<std::string> deviceName;
};
struct SidRequest {
  std::string sid;
  std::string requestId;
};
struct AssistDecide {
  std::string requestId;
  bool approve;
};

// The answers of the two commands about what this machine hosts.
struct HostedRoom {
  std::string room;
};
struct HostedStopped {
  bool stopped;
};

}  // namespace

}  // namespace corvix::devices

namespace zembrik::record {
using namespace corvix::devices;
ZEMBRIK_RECORD(corvix::devices::Sid, sid);
ZEMBRIK_RECORD(corvix::devices::SidDevice, sid, deviceId);
ZEMBRIK_RECORD(corvix::devices::DevicesRegister, sid, name);
ZEMBRIK_RECORD(corvix::devices::DevicesSetPrefs, sid, payload);
ZEMBRIK_RECORD(corvix::devices::DevicesDeskSession, sid, ticket, deviceId, force);
ZEMBRIK_RECORD(corvix::devices::DevicesDeskStatus, sid, ticket, deviceId, room);
ZEMBRIK_RECORD(corvix::devices::DevicesJobResult, sid, ticket, jobId);
ZEMBRIK_RECORD(corvix::devices::DevicesSetPassword, sid, deviceId, password);
ZEMBRIK_RECORD(corvix::devices::DevicesSetPolicy, sid, deviceId, enabled, controlMode, ticketTtlSecs);
ZEMBRIK_RECORD(corvix::devices::DevicesAuthorize, sid, deviceId, password, totpCode, authMode, winUser);
ZEMBRIK_RECORD(corvix::devices::DevicesTicketRevoke, sid, ticketId);
ZEMBRIK_RECORD(corvix::devices::DevicesAccessLogs, sid, deviceId, limit);
ZEMBRIK_RECORD(corvix::devices::DevicesTotpConfirm, sid, deviceId, secret, code);
ZEMBRIK_RECORD(corvix::devices::DevicesSetWinCred, sid, deviceId, password, winUser, winPassword, clear, authMode);
ZEMBRIK_RECORD(corvix::devices::DevicesAssistConfig, sid, deviceId, action);
ZEMBRIK_RECORD(corvix::devices::DevicesAssistRequest, sid, code, verifyCode, deviceName);
ZEMBRIK_RECORD(corvix::devices::SidRequest, sid, requestId);
ZEMBRIK_RECORD(corvix::devices::AssistDecide, requestId, approve);
ZEMBRIK_RECORD(corvix::devices::HostedRoom, room);
ZEMBRIK_RECORD(corvix::devices::HostedStopped, stopped);
}  // namespace zembrik::record

namespace corvix::devices {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::ServiceAnswer;
using bridge::command;

std::string as_received(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

CommandResult answered(const Result<Json>& answer) {
  if (!answer) return answer.failure();
  return as_received(answer.value());
}

net::HeaderList sid_header(const std::string& sid) { return {{"X-Zembrik-Sid", sid}}; }
net::HeaderList ticket_headers(const std::string& sid, const std::string& ticket) {
  return {{"X-Zembrik-Sid", sid}, {"X-Control-Ticket", ticket}};
}

CommandResult get(const std::string& path, const std::string& sid) { return answered(account::devices_get(path, sid_header(sid))); }
CommandResult post(const std::string& path, const net::HeaderList& form, const std::string& sid) {
  return answered(account::devices_post(path, form, sid_header(sid)));
}

// This machine.

CommandResult devices_register(App& app, const DevicesRegister& args) {
  if (account::load_device_identity().optOut) {
    if (Status saved = account::update_device_identity([](DeviceIdentity& identity) { identity.optOut = false; }); !saved)
      return saved.failure();
  }
  auto registered = register_device(args.sid, args.name);
  if (registered) {
    // A new credential: the last heartbeat's error is history, and the loops,
    // which may be waiting out a refused credential, start again at once.
    SharedAgent::of(app).publish(app, [](AgentStatus& status) { status.last_error.clear(); });
    if (const auto agent = app.state<DeviceAgent>()) agent->nudge();
  }
  return answered(std::move(registered));
}

// The identity, credential and address are read before the status lock is
// taken, so the loops never wait on the credential store.
CommandResult devices_status(App& app) {
  const DeviceIdentity identity = account::load_device_identity();
  const bool running = account::load_device_credential().has_value();
  const std::string lan_ip = account::local_lan_ip();
  const AgentStatus copy = SharedAgent::of(app).change([&](AgentStatus& status) {
    status.registered = !identity.deviceId.empty();
    status.device_id = identity.deviceId;
    status.name = identity.name;
    status.auto_enroll = !identity.optOut;
    status.running = running;
    status.lan_ip = lan_ip;
  });
  return status_json(copy);
}

// Device management.

CommandResult devices_list(const Sid& args) { return get("", args.sid); }
CommandResult devices_get_prefs(const Sid& args) { return get("/prefs", args.sid); }
CommandResult devices_set_prefs(const DevicesSetPrefs& args) { return post("/prefs", {{"payload", args.payload}}, args.sid); }
CommandResult devices_revoke(const SidDevice& args) { return post("/revoke", {{"device_id", args.deviceId}}, args.sid); }
CommandResult devices_unregister(const Sid& args) { return answered(unregister_this_device(args.sid)); }

// Only this machine's own entry replaces its stored credential; one that the
// store refuses fails the command, since the old one no longer counts.
CommandResult devices_rotate_credential(const SidDevice& args) {
  auto answer = account::devices_post("/credential/rotate", {{"device_id", args.deviceId}}, sid_header(args.sid));
  if (!answer) return answer.failure();
  if (account::load_device_identity().deviceId == args.deviceId && answer.value().is_object()) {
    const auto token = answer.value().find("device_token");
    if (token != answer.value().end() && token->is_string() && !account::save_device_credential(token->get<std::string>()))
      return Error{credential_store_failed_text(), ErrorKind::unavailable};
  }
  return as_received(answer.value());
}

// Remote-desktop sessions.

CommandResult devices_desk_session(const DevicesDeskSession& args) {
  const bool force = args.force.value_or(false);
  log::info(kLogTarget, "[devices] desk_session 请求 device_id=" + args.deviceId + " force=" + (force ? "true" : "false"));
  auto answer = account::devices_post("/desk/session", {{"device_id", args.deviceId}, {"force", force ? "1" : "0"}},
                                      ticket_headers(args.sid, args.ticket));
  if (!answer) {
    log::error(kLogTarget, "[devices] desk_session 失败: " + answer.error());
    return answer.failure();
  }
  const Json& value = answer.value();
  const auto room = value.is_object() ? value.find("room") : value.end();
  log::info(kLogTarget, "[devices] desk_session 成功 room=" +
                            (room != value.end() && room->is_string() ? room->get<std::string>() : std::string("-")));
  return as_received(value);
}

CommandResult devices_desk_status(const DevicesDeskStatus& args) {
  auto answer = account::devices_get(
      "/desk/status?device_id=" + account::query_encode(args.deviceId) + "&room=" + account::query_encode(args.room),
      ticket_headers(args.sid, args.ticket));
  if (!answer) {
    log::warn(kLogTarget, "[devices] desk_status 失败 room=" + args.room + " err=" + answer.error());
    return answer.failure();
  }
  const Json& value = answer.value();
  if (value.is_object() && value.value("ready", Json()) == Json(true)) log::info(kLogTarget, "[devices] desk_status ready room=" + args.room);
  return as_received(value);
}

CommandResult devices_job_result(const DevicesJobResult& args) {
  auto answer = account::devices_get("/jobs/result?id=" + account::query_encode(args.jobId), ticket_headers(args.sid, args.ticket));
  if (!answer) return answer.failure();
  const Json& value = answer.value();
  if (value.is_object() && value.contains("job") && value.at("job").is_object()) {
    const Json& job = value.at("job");
    const std::string status = job.contains("status") && job.at("status").is_string() ? job.at("status").get<std::string>() : "-";
    if (status == "expired" || status == "failed") {
      const std::string message =
          job.contains("error_message") && job.at("error_message").is_string() ? job.at("error_message").get<std::string>() : "";
      log::error(kLogTarget, "[devices] job " + args.jobId + " 结果 " + status + ": " + message);
    }
  }
  return as_received(value);
}

CommandResult devices_desk_current(App& app) {
  const auto hosting = app.state<DeskHostingPort>();
  return Json{{"room", hosting ? hosting->current_hosted_room() : std::string()}}.dump();
}

CommandResult devices_desk_stop(App& app) {
  if (const auto hosting = app.state<DeskHostingPort>())
    if (Status stopped = hosting->stop_hosted_session(); !stopped) return stopped.failure();
  return std::string(R"({"stopped":true})");
}

// Unattended access of any device of the account.

CommandResult devices_unattended_bootstrap(const SidDevice& args) {
  return post("/unattended/bootstrap", {{"device_id", args.deviceId}}, args.sid);
}
CommandResult devices_unattended_status(const SidDevice& args) {
  return get("/unattended/status?device_id=" + account::query_encode(args.deviceId), args.sid);
}

// Access control.

CommandResult devices_set_password(const DevicesSetPassword& args) {
  return post("/control/password", {{"device_id", args.deviceId}, {"password", args.password}}, args.sid);
}

// Turning remote control off for this machine also ends what is hosted here
// now, before the answer says every connection was closed.
CommandResult devices_set_policy(App& app, const DevicesSetPolicy& args) {
  net::HeaderList form{{"device_id", args.deviceId}, {"enabled", args.enabled ? "1" : "0"}};
  if (args.controlMode && !args.controlMode->empty()) form.emplace_back("control_mode", *args.controlMode);
  if (args.ticketTtlSecs) form.emplace_back("ticket_ttl_secs", std::to_string(*args.ticketTtlSecs));
  CommandResult answer = post("/control/policy", form, args.sid);
  const std::string own = account::load_device_identity().deviceId;
  if (!answer || args.enabled || own.empty() || zembrik::trim_white_space(args.deviceId) != zembrik::trim_white_space(own))
    return answer;
  if (const auto hosting = app.state<DeskHostingPort>()) {
    const std::string room = hosting->current_hosted_room();
    if (Status stopped = hosting->stop_hosted_session(); !stopped)
      return Error{"远程控制已关闭，但本机正在进行的会话没能结束：" + stopped.error()};
    if (!room.empty()) log::info(kLogTarget, "[devices] 远程控制已关闭 → 本机托管的会话（房间 " + room + "）已结束");
  }
  return answer;
}

CommandResult devices_authorize(const DevicesAuthorize& args) {
  return post("/control/authorize",
              authorize_payload(args.deviceId, args.password, args.totpCode.value_or(""), args.authMode.value_or(""),
                                args.winUser.value_or("")),
              args.sid);
}

CommandResult devices_ticket_list(const Sid& args) { return get("/control/tickets", args.sid); }
CommandResult devices_ticket_revoke(const DevicesTicketRevoke& args) {
  return post("/control/revoke", {{"ticket_id", args.ticketId}}, args.sid);
}

CommandResult devices_access_logs(const DevicesAccessLogs& args) {
  const std::string limit = args.limit ? std::to_string(*args.limit) : std::string();
  return get(access_logs_path(args.deviceId.value_or(""), args.limit ? &limit : nullptr), args.sid);
}

CommandResult devices_totp_init(const SidDevice& args) { return post("/control/totp/init", {{"device_id", args.deviceId}}, args.sid); }
CommandResult devices_totp_confirm(const DevicesTotpConfirm& args) {
  return post("/control/totp/confirm", {{"device_id", args.deviceId}, {"secret", args.secret}, {"code", args.code}}, args.sid);
}
CommandResult devices_totp_remove(const SidDevice& args) { return post("/control/totp/remove", {{"device_id", args.deviceId}}, args.sid); }

CommandResult devices_set_win_cred(const DevicesSetWinCred& args) {
  return post("/control/win-cred",
              win_cred_payload(args.deviceId, args.password, args.winUser.value_or(""), args.winPassword.value_or(""),
                               args.clear.value_or(false), args.authMode.value_or("")),
              args.sid);
}

// Assistance.

CommandResult devices_assist_self(const SidDevice& args) {
  return get("/assist/self?device_id=" + account::query_encode(args.deviceId), args.sid);
}

CommandResult devices_assist_config(const DevicesAssistConfig& args) {
  log::info(kLogTarget, "[assist] config device=" + args.deviceId + " action=" + args.action);
  return post("/assist/config", {{"device_id", args.deviceId}, {"action", args.action}}, args.sid);
}

CommandResult devices_assist_request(const DevicesAssistRequest& args) {
  const std::string verify = args.verifyCode.value_or("");
  log::info(kLogTarget, "[assist] 发起协助 code=" + args.code + " with_code=" + (trim_white_space(verify).empty() ? "false" : "true"));
  return post("/assist/request", {{"code", args.code}, {"verify_code", verify}, {"device_name", args.deviceName.value_or("")}},
              args.sid);
}

CommandResult devices_assist_poll(const SidRequest& args) {
  return get("/assist/poll?request_id=" + account::query_encode(args.requestId), args.sid);
}
CommandResult devices_assist_cancel(const SidRequest& args) {
  return post("/assist/cancel", {{"request_id", args.requestId}}, args.sid);
}

CommandResult assist_decide(const AssistDecide& args) {
  const auto credential = account::load_device_credential();
  if (!credential) return Error{"本机尚未登记为设备，无法回应协助请求", ErrorKind::unavailable};
  log::info(kLogTarget, "[assist] decide req=" + args.requestId + " approve=" + (args.approve ? "true" : "false"));
  return answered(account::devices_post("/assist/decide", {{"request_id", args.requestId}, {"approve", args.approve ? "1" : "0"}},
                                        {{"X-Device-Credential", *credential}}));
}

}  // namespace

const bridge::CommandTable& commands() {
  constexpr auto peer = bridge::kWaitsOnPeer;
  static const bridge::CommandTable table = {
      command<&assist_decide, ServiceAnswer>("assist_decide", Kind::async, peer),
      command<&devices_access_logs, ServiceAnswer>("devices_access_logs", Kind::async, peer),
      command<&devices_assist_cancel, ServiceAnswer>("devices_assist_cancel", Kind::async, peer),
      command<&devices_assist_config, ServiceAnswer>("devices_assist_config", Kind::async, peer),
      command<&devices_assist_poll, ServiceAnswer>("devices_assist_poll", Kind::async, peer),
      command<&devices_assist_request, ServiceAnswer>("devices_assist_request", Kind::async, peer),
      command<&devices_assist_self, ServiceAnswer>("devices_assist_self", Kind::async, peer),
      command<&devices_authorize, ServiceAnswer>("devices_authorize", Kind::async, peer),
      command<&devices_desk_current, HostedRoom>("devices_desk_current", Kind::async),
      command<&devices_desk_session, ServiceAnswer>("devices_desk_session", Kind::async, peer),
      command<&devices_desk_status, ServiceAnswer>("devices_desk_status", Kind::async, peer),
      command<&devices_desk_stop, HostedStopped>("devices_desk_stop", Kind::blocking),
      command<&devices_get_prefs, ServiceAnswer>("devices_get_prefs", Kind::async, peer),
      command<&devices_job_result, ServiceAnswer>("devices_job_result", Kind::async, peer),
      command<&devices_list, ServiceAnswer>("devices_list", Kind::async, peer),
      command<&devices_register, ServiceAnswer>("devices_register", Kind::async, peer),
      command<&devices_revoke, ServiceAnswer>("devices_revoke", Kind::async, peer),
      command<&devices_rotate_credential, ServiceAnswer>("devices_rotate_credential", Kind::async, peer),
      command<&devices_set_password, ServiceAnswer>("devices_set_password", Kind::async, peer),
      command<&devices_set_policy, ServiceAnswer>("devices_set_policy", Kind::async, peer),
      command<&devices_set_prefs, ServiceAnswer>("devices_set_prefs", Kind::async, peer),
      command<&devices_set_win_cred, ServiceAnswer>("devices_set_win_cred", Kind::async, peer),
      command<&devices_status, AgentStatus>("devices_status", Kind::blocking),
      command<&devices_ticket_list, ServiceAnswer>("devices_ticket_list", Kind::async, peer),
      command<&devices_ticket_revoke, ServiceAnswer>("devices_ticket_revoke", Kind::async, peer),
      command<&devices_totp_confirm, ServiceAnswer>("devices_totp_confirm", Kind::async, peer),
      command<&devices_totp_init, ServiceAnswer>("devices_totp_init", Kind::async, peer),
      command<&devices_totp_remove, ServiceAnswer>("devices_totp_remove", Kind::async, peer),
      command<&devices_unattended_bootstrap, ServiceAnswer>("devices_unattended_bootstrap", Kind::async, peer),
      command<&devices_unattended_status, ServiceAnswer>("devices_unattended_status", Kind::async, peer),
      command<&devices_unregister, ServiceAnswer>("devices_unregister", Kind::async, peer),
  };
  return table;
}

}  // namespace corvix::devices
