// The devices commands against the loopback devices service: what goes on the
// wire, answers passed through, and this machine's own registration, removal
// and credential (also when the store refuses it or a removal overtakes a
// registration).
#include <thread>

#include "account/device_identity.h"
#include "devices/hosting_port.h"
#include "devices/registration.h"
#include "devices_service.h"
#include "tests/support/eventually.h"

namespace corvix::devices {
namespace {

using namespace std::chrono_literals;

// Accepts nothing.
class RefusingStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override { return std::optional<std::string>(); }
  Status write(std::string_view, std::string_view, std::string_view) override { return Error{"locked keyring"}; }
  Status remove(std::string_view, std::string_view) override { return {}; }
};

// A hosted session in room "r-live" that ends when asked, or refuses to.
class HostedRoom : public DeskHostingPort {
 public:
  Result<std::filesystem::path> start_desk_host(const DeskHostRequest&) override { return Error{"not here"}; }
  Status wait_agent_ready(const std::filesystem::path&) override { return Error{"not here"}; }
  std::string current_hosted_room() override { return room; }
  Status stop_hosted_session() override {
    ++stops;
    if (!refuse.empty()) return Error{refuse};
    room.clear();
    return {};
  }
  std::string room = "r-live";
  std::string refuse;
  int stops = 0;
};

class DeviceCommands : public DevicesService {
 protected:
  Json last_request() { return service_.journal().back(); }
  std::string register_this(const std::string& sid) {
    return ok("devices_register", {{"sid", sid}, {"name", "desk pc"}}).at("device").at("id").get<std::string>();
  }
};

TEST_F(DeviceCommands, RequestsCarryTheirFormsAndEncodedQueries) {
  const std::string sid = sign_in();
  const struct {
    const char* command;
    Json args;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"devices_list", {{"sid", sid}}, "GET", "/api/devices", ""},
      {"devices_set_prefs", {{"sid", sid}, {"payload", ""}}, "POST", "/api/devices/prefs", "payload="},
      {"devices_desk_session", {{"sid", sid}, {"ticket", "t"}, {"deviceId", "d"}, {"force", nullptr}}, "POST", "/api/devices/desk/session", "device_id=d&force=0"},
      {"devices_desk_status", {{"sid", sid}, {"ticket", "t"}, {"deviceId", "a-b"}, {"room", "r 1&x"}}, "GET", "/api/devices/desk/status?device_id=a%2Db&room=r%201%26x", ""},
      {"devices_job_result", {{"sid", sid}, {"ticket", "t"}, {"jobId", "j/1"}}, "GET", "/api/devices/jobs/result?id=j%2F1", ""},
      {"devices_set_policy", {{"sid", sid}, {"deviceId", "d"}, {"enabled", true}, {"controlMode", ""}, {"ticketTtlSecs", 0}}, "POST", "/api/devices/control/policy", "device_id=d&enabled=1&ticket_ttl_secs=0"},
      {"devices_authorize", {{"sid", sid}, {"deviceId", "d"}, {"password", ""}, {"authMode", " owner "}, {"totpCode", " 12 "}}, "POST", "/api/devices/control/authorize", "device_id=d&password=&auth_mode=owner&totp_code=12"},
      {"devices_set_win_cred", {{"sid", sid}, {"deviceId", "d"}, {"password", "p"}, {"authMode", "system"}}, "POST", "/api/devices/control/win-cred", "device_id=d&password=p&auth_mode=password&win_user=&win_password=&clear=0"},
      {"devices_access_logs", {{"sid", sid}, {"deviceId", "x y"}, {"limit", 20}}, "GET", "/api/devices/access-logs?device_id=x%20y&limit=20", ""},
      {"devices_ticket_list", {{"sid", sid}}, "GET", "/api/devices/control/tickets", ""},
      {"devices_unattended_status", {{"sid", sid}, {"deviceId", "a.b"}}, "GET", "/api/devices/unattended/status?device_id=a%2Eb", ""},
      {"devices_unattended_bootstrap", {{"sid", sid}, {"deviceId", "d"}}, "POST", "/api/devices/unattended/bootstrap", "device_id=d"},
      {"devices_assist_request", {{"sid", sid}, {"code", "123456789"}, {"verifyCode", " "}}, "POST", "/api/devices/assist/request", "code=123456789&verify_code=+&device_name="},
      {"devices_assist_config", {{"sid", sid}, {"deviceId", "d"}, {"action", "spin"}}, "POST", "/api/devices/assist/config", "device_id=d&action=spin"},
  };
  for (const auto& c : cases) {
    service_.clear_journal();
    (void)call(c.command, c.args);
    const Json sent = last_request();
    EXPECT_EQ(sent.at("method"), c.method) << c.command;
    EXPECT_EQ(sent.at("target"), c.target) << c.command;
    EXPECT_EQ(sent.at("body"), c.body) << c.command;
  }
  const Json policy_headers = last_request().at("headers");
  EXPECT_NE(policy_headers.dump().find(sid), std::string::npos);
  // Refused arguments send nothing.
  service_.clear_journal();
  for (const Json& bad : {Json{{"sid", sid}, {"deviceId", "d"}, {"enabled", true}, {"ticketTtlSecs", -1}},
                          Json{{"sid", sid}, {"deviceId", "d"}, {"enabled", true}, {"ticketTtlSecs", 2.5}},
                          Json{{"sid", sid}, {"deviceId", "d"}}})
    EXPECT_EQ(call("devices_set_policy", bad).outcome, bridge::Outcome::bad_arguments) << bad;
  EXPECT_TRUE(service_.journal().empty());
  EXPECT_EQ(Json::parse(failed("devices_list", {{"sid", "stale"}})).at("error"), "invalid_session");
}

TEST_F(DeviceCommands, AnAnswerNestedTooDeepIsRefusedWithItsReason) {
  const std::string sid = sign_in();
  service_.script("/api/devices", 200, std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_NE(failed("devices_list", {{"sid", sid}}).find("nests deeper than 127 levels"), std::string::npos);
  service_.script("/api/devices", 200, "{\"devices\":" + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(ok("devices_list", {{"sid", sid}}).contains("devices"));
  service_.unscript();
}

TEST_F(DeviceCommands, RegisterAndStatusAgree) {
  const std::string sid = sign_in();
  EXPECT_FALSE(ok("devices_status").at("registered"));
  ASSERT_TRUE(account::update_device_identity([](DeviceIdentity& i) { i.optOut = true; }));
  const std::string device = register_this(sid);
  const Json status = ok("devices_status");
  EXPECT_EQ(status.at("registered"), true);
  EXPECT_EQ(status.at("running"), true);
  EXPECT_EQ(status.at("device_id"), device);
  EXPECT_EQ(status.at("name"), "desk pc");
  EXPECT_EQ(status.at("auto_enroll"), true) << "registering clears the opt-out";
  EXPECT_EQ(status.at("last_heartbeat_at"), "");
}

TEST_F(DeviceCommands, TurningRemoteControlOffHereEndsTheHostedSessionFirst) {
  const std::string sid = sign_in();
  const std::string self = register_this(sid);
  auto hosted = std::make_shared<HostedRoom>();
  app_.manage<DeskHostingPort>(hosted);
  const auto policy = [&](const std::string& device, bool enabled) {
    return Json{{"sid", sid}, {"deviceId", device}, {"enabled", enabled}, {"controlMode", nullptr}, {"ticketTtlSecs", nullptr}};
  };
  failed("devices_set_policy", policy("d-unknown", false));  // the service refuses: nothing changes here
  ok("devices_set_policy", policy(self, true));
  EXPECT_EQ(hosted->stops, 0) << "a refused change, or turning it on, leaves this machine's session alone";
  ok("devices_set_policy", policy(self, false));
  EXPECT_EQ(hosted->stops, 1);
  EXPECT_EQ(hosted->current_hosted_room(), "");
  hosted->room = "r-stuck";
  hosted->refuse = "kill 采集进程 42 失败：没有在限定时间内结束";
  EXPECT_EQ(failed("devices_set_policy", policy(self, false)),
            "远程控制已关闭，但本机正在进行的会话没能结束：kill 采集进程 42 失败：没有在限定时间内结束");
}

TEST_F(DeviceCommands, AReusedDeviceWithoutTokenGetsARotatedCredential) {
  const std::string sid = sign_in();
  const std::string device = register_this(sid);
  control("/devices-control/config", {{"omit_token", true}});
  service_.clear_journal();
  register_this(sid);
  EXPECT_EQ(service_.journal().size(), 1u) << "the stored credential still belongs to this device";
  account::delete_device_credential();
  register_this(sid);
  EXPECT_EQ(last_request().at("target"), "/api/devices/credential/rotate");
  EXPECT_TRUE(account::load_device_credential());
  EXPECT_EQ(account::load_device_identity().deviceId, device);
}

TEST_F(DeviceCommands, ACredentialTheStoreRefusesFailsWithItsText) {
  const std::string sid = sign_in();
  const std::string device = register_this(sid);
  store::use_credential_store(std::make_unique<RefusingStore>());
  const std::string expected = credential_store_failed_text();
  EXPECT_EQ(failed("devices_rotate_credential", {{"sid", sid}, {"deviceId", device}}), expected);
  EXPECT_EQ(failed("devices_register", {{"sid", sid}, {"name", ""}}), expected);
}

TEST_F(DeviceCommands, UnregisterAlwaysResetsThisMachine) {
  const std::string sid = sign_in();
  // Never registered: nothing is sent.
  service_.clear_journal();
  EXPECT_EQ(ok("devices_unregister", {{"sid", sid}}), Json({{"revoked", true}, {"local_only", true}}));
  EXPECT_TRUE(service_.journal().empty());
  EXPECT_TRUE(account::load_device_identity().optOut);

  register_this(sid);
  service_.script("/api/devices/revoke", 503, "down");
  EXPECT_EQ(Json::parse(failed("devices_unregister", {{"sid", sid}})).at("error"), "transport_error");
  EXPECT_FALSE(account::load_device_credential());
  const DeviceIdentity reset = account::load_device_identity();
  EXPECT_TRUE(reset.deviceId.empty() && reset.name.empty() && reset.registeredAt.empty() && reset.optOut);
  EXPECT_FALSE(reset.fingerprint.empty());
  service_.unscript();
}

TEST_F(DeviceCommands, UnregisterWinsOverARegistrationStillRunning) {
  const std::string sid = sign_in();
  service_.script("/api/devices/register", 200, R"({"device":{"id":"d-slow"},"device_token":"cred-slow"})", "application/json", 1.5);
  service_.clear_journal();
  std::thread registering([&] {
    const auto answer = call("devices_register", {{"sid", sid}, {"name", "pc"}});
    ASSERT_NE(answer.outcome, bridge::Outcome::ok) << answer.json;
    EXPECT_EQ(Json::parse(Json::parse(answer.json).get<std::string>()).at("error"), "unregistered");
  });
  zembrik::testing::eventually([&] { return !service_.journal().empty(); }, 10s);
  ASSERT_FALSE(service_.journal().empty()) << "the registration has been sent";
  ok("devices_unregister", {{"sid", sid}});
  registering.join();
  EXPECT_FALSE(account::load_device_credential());
  EXPECT_TRUE(account::load_device_identity().deviceId.empty());
  EXPECT_TRUE(account::load_device_identity().optOut);
}

}  // namespace
}  // namespace corvix::devices
