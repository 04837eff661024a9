#include "devices/registration.h"

#include <mutex>

#include "account/device_identity.h"
#include "account/devices_client.h"
#include "base/log.h"
#include "base/unicode_text.h"
#include "devices/agent_status.h"
#include "devices/job_payloads.h"

namespace corvix::devices {

namespace {

// A 2xx answer that names an error is a failure.
Result<Json> checked(Result<Json> answer) {
  if (!answer) return answer;
  if (auto failure = answer_failure(answer.value())) return Error{std::move(*failure), ErrorKind::refused};
  return answer;
}

std::optional<std::string> text_of(const Json& answer, const char* name) {
  if (!answer.is_object()) return std::nullopt;
  const auto found = answer.find(name);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string device_id_of(const Json& answer) {
  if (!answer.is_object()) return {};
  const auto device = answer.find("device");
  if (device == answer.end()) return {};
  return text_of(*device, "id").value_or("");
}

// Unregistering bumps the epoch; a registration stores its outcome only when
// the epoch is still the one it started with.
std::mutex store_mutex;
std::uint64_t unregister_epoch = 0;

std::uint64_t current_epoch() {
  const std::lock_guard guard(store_mutex);
  return unregister_epoch;
}

std::string unregistered_meanwhile_text() {
  return account::error_json("unregistered", "登记期间本机已被注销，这次登记没有保存");
}

}  // namespace

std::string credential_store_failed_text() {
  return account::error_json("credential_store_failed", "设备凭据无法写入本机凭据库，请检查系统凭据服务");
}

Result<Json> register_device(const std::string& session_id, std::string_view name) {
  const std::uint64_t epoch = current_epoch();
  const std::string fingerprint = account::device_fingerprint();
  const std::string host = account::host_name();
  // Without a name the device keeps the one it was registered under; only a
  // first registration takes the host name.
  std::string sent_name(name);
  if (trim_white_space(sent_name).empty()) sent_name = account::load_device_identity().name;
  if (trim_white_space(sent_name).empty()) sent_name = host;
  auto answer = checked(account::devices_post("/register",
                                              {{"fingerprint", fingerprint},
                                               {"platform", "linux"},
                                               {"name", sent_name},
                                               {"hostname", host},
                                               {"os_version", account::os_version_text()},
                                               {"arch", "x86_64"},
                                               {"agent_version", std::string(kAgentVersion)},
                                               {"lan_ip", account::local_lan_ip()}},
                                              {{"X-Zembrik-Sid", session_id}}));
  if (!answer) return answer;
  const std::string device_id = device_id_of(answer.value());
  std::optional<std::string> token = text_of(answer.value(), "device_token");
  const DeviceIdentity identity = account::load_device_identity();
  const bool stored = account::load_device_credential().has_value();
  bool keep_stored = false;
  if (!token && device_id.empty()) return answer;
  std::unique_lock store(store_mutex, std::defer_lock);
  if (!token) {
    if (stored && device_id == identity.deviceId) {
      keep_stored = true;
    } else {
      auto rotated = checked(account::devices_post("/credential/rotate", {{"device_id", device_id}}, {{"X-Zembrik-Sid", session_id}}));
      if (rotated) {
        token = text_of(rotated.value(), "device_token");
      } else {
        log::warn(kLogTarget, "[devices] 复用设备后轮换凭据失败: " + rotated.error());
      }
      if (!token)
        return Error{account::error_json("credential_claim_failed", "服务端复用了已有设备，但本机未能取得它的凭据"), ErrorKind::refused};
    }
  }
  store.lock();
  if (epoch != unregister_epoch) return Error{unregistered_meanwhile_text(), ErrorKind::aborted};
  if (!keep_stored) {
    if (!account::save_device_credential(*token)) return Error{credential_store_failed_text(), ErrorKind::unavailable};
    if (device_id.empty()) return answer;
  }
  const std::string registered_at = rfc3339_now();
  if (Status saved = account::update_device_identity([&](DeviceIdentity& current) {
        if (current.fingerprint.empty()) current.fingerprint = fingerprint;
        current.deviceId = device_id;
        current.name = sent_name;
        current.registeredAt = registered_at;
      });
      !saved)
    return std::move(saved).failure();
  return answer;
}

Result<Json> unregister_this_device(const std::string& session_id) {
  const std::string device_id = account::load_device_identity().deviceId;
  Result<Json> outcome = Json{{"revoked", true}, {"local_only", true}};
  if (!device_id.empty()) outcome = account::devices_post("/revoke", {{"device_id", device_id}}, {{"X-Zembrik-Sid", session_id}});
  const std::lock_guard guard(store_mutex);
  ++unregister_epoch;
  account::delete_device_credential();
  if (Status saved = account::update_device_identity([](DeviceIdentity& identity) {
        identity.deviceId.clear();
        identity.name.clear();
        identity.registeredAt.clear();
        identity.optOut = true;
      });
      !saved)
    return std::move(saved).failure();
  return outcome;
}

Result<Json> send_heartbeat(const std::string& credential) {
  return checked(account::devices_post("/heartbeat",
                                       {{"hostname", account::host_name()},
                                        {"os_version", account::os_version_text()},
                                        {"agent_version", std::string(kAgentVersion)},
                                        {"lan_ip", account::local_lan_ip()}},
                                       {{"X-Device-Credential", credential}}));
}

}  // namespace corvix::devices
