// The device agent against the loopback devices service, with millisecond
// timings: registration once per session, the waits the service's answers
// lead to, a refused credential, and the job loop's roads (desk.start with a
// fake hosting that writes its ready file, assist.request, malformed jobs).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "account/device_identity.h"
#include "core/event_names.h"
#include "devices/agent_status.h"
#include "devices/device_agent.h"
#include "devices/hosting_port.h"
#include "devices/job_payloads.h"
#include "child_process.h"
#include "devices_service.h"
#include "system/unattended.h"
#include "tests/support/eventually.h"

namespace corvix::devices {
namespace {

using namespace std::chrono_literals;
using corvix::testing::eventually;

AgentTimings quick() {
  AgentTimings t;
  t.second = 1ms;
  t.no_credential = 20ms;
  t.heartbeat_failed = 120ms;
  t.credential_refused = 600ms;
  t.poll_timeout = 10s;
  t.poll_wait_secs = 1;
  t.empty_poll = 7ms;
  t.poll_failed = 30ms;
  t.hosting_start_limit = 20s;
  t.hosting_ready_limit = 20s;
  t.jobs_per_poll = 3;
  return t;
}

// Starts "hosting" by writing the ready file itself, a moment later.
class FakeHosting : public DeskHostingPort {
 public:
  explicit FakeHosting(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<std::filesystem::path> start_desk_host(const DeskHostRequest& request) override {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!fail_start_.empty()) return Error{fail_start_};
    const auto file = folder_ / (request.room + ".ready");
    room_ = request.room;
    if (write_ready_)
      std::thread([file] {
        std::this_thread::sleep_for(20ms);
        std::ofstream(file) << "ready";
      }).detach();
    return file;
  }
  Status wait_agent_ready(const std::filesystem::path& file) override {
    for (int i = 0; i < 1000; ++i) {
      if (std::filesystem::exists(file)) return {};
      std::this_thread::sleep_for(5ms);
    }
    stop_hosted_session();
    return Error{"采集进程启动后立刻退出了 —— 说明[need-force-reattach]"};
  }
  std::string current_hosted_room() override {
    const std::lock_guard lock(mutex_);
    return room_;
  }
  Status stop_hosted_session() override {
    const std::lock_guard lock(mutex_);
    room_.clear();
    return {};
  }

  std::mutex mutex_;
  std::vector<DeskHostRequest> requests_;
  std::string room_;
  std::string fail_start_;
  bool write_ready_ = true;
  std::filesystem::path folder_;
};

class DeviceAgentTest : public DevicesService {
 protected:
  void SetUp() override {
    DevicesService::SetUp();
    events_ = app_.events().subscribe([this](const std::string& envelope) {
      const std::lock_guard lock(events_mutex_);
      envelopes_.push_back(Json::parse(envelope));
    });
  }
  void TearDown() override {
    app_.events().unsubscribe(events_);
    DevicesService::TearDown();
  }
  std::vector<Json> events_named(std::string_view name) {
    const std::lock_guard lock(events_mutex_);
    std::vector<Json> found;
    for (const Json& e : envelopes_)
      if (e.value("event", "") == name) found.push_back(e.at("payload"));
    return found;
  }
  // Signs in and lets one heartbeat cycle register this machine.
  std::string registered_device() {
    store::auth_save_token(sign_in());
    loops_.heartbeat_cycle();
    return account::load_device_identity().deviceId;
  }
  void queue(const std::string& device, Json jobs) { control("/devices-control/jobs", {{"device_id", device}, {"jobs", jobs}}); }

  AgentLoops loops_{app_, quick()};
  std::uint64_t events_ = 0;
  std::mutex events_mutex_;
  std::vector<Json> envelopes_;
};

TEST_F(DeviceAgentTest, WithoutCredentialNothingIsSentAndTheStatusSaysSo) {
  service_.clear_journal();
  EXPECT_EQ(loops_.heartbeat_cycle(), 20ms);
  EXPECT_EQ(loops_.job_pass(), 20ms);
  EXPECT_TRUE(service_.journal().empty());
  const AgentStatus status = SharedAgent::of(app_).snapshot();
  EXPECT_FALSE(status.registered);
  EXPECT_FALSE(status.running);
  EXPECT_TRUE(status.auto_enroll);
  ASSERT_FALSE(events_named(events::kDevicesStatus).empty());
}

TEST_F(DeviceAgentTest, RegistersOncePerSessionAndBeatsAtTheServicesPace) {
  const std::string device = registered_device();
  ASSERT_FALSE(device.empty());
  const DeviceIdentity identity = account::load_device_identity();
  EXPECT_FALSE(identity.registeredAt.empty());
  EXPECT_TRUE(identity.registeredAt.ends_with("+00:00"));
  EXPECT_EQ(identity.name, account::host_name());
  const struct {
    Json online_secs;
    std::chrono::milliseconds wait;
  } paces[] = {{90, 30ms}, {30, 15ms}, {48, 16ms}, {600, 120ms}, {0, 30ms}, {12.5, 30ms}, {"90", 30ms}};
  for (const auto& pace : paces) {
    control("/devices-control/config", {{"online_secs", pace.online_secs}});
    EXPECT_EQ(loops_.heartbeat_cycle(), pace.wait) << pace.online_secs;
  }
  EXPECT_EQ(state().at("registrations").size(), 1u) << "the same session registers once";
  const AgentStatus status = SharedAgent::of(app_).snapshot();
  EXPECT_TRUE(status.registered && status.running);
  EXPECT_FALSE(status.last_heartbeat_at.empty());
  EXPECT_EQ(state().at("heartbeats").back().at(1).at("agent_version"), "1.0.415");

  store::auth_save_token(sign_in());
  loops_.heartbeat_cycle();
  EXPECT_EQ(state().at("registrations").size(), 2u) << "a new session registers again";
  account::delete_device_credential();
  loops_.heartbeat_cycle();
  EXPECT_EQ(state().at("registrations").size(), 3u) << "a lost credential registers again";
  EXPECT_EQ(account::load_device_identity().deviceId, device) << "the service reuses the device of this fingerprint";

  // A restarted agent registers once more; an opted-out one never.
  AgentLoops restarted(app_, quick());
  restarted.heartbeat_cycle();
  EXPECT_EQ(state().at("registrations").size(), 4u);
  ASSERT_TRUE(account::update_device_identity([](DeviceIdentity& i) { i.optOut = true; }));
  AgentLoops opted_out(app_, quick());
  EXPECT_EQ(opted_out.heartbeat_cycle(), 30ms) << "heartbeats go on";
  EXPECT_EQ(state().at("registrations").size(), 4u);
  EXPECT_FALSE(SharedAgent::of(app_).snapshot().auto_enroll);
}

TEST_F(DeviceAgentTest, TheNameTheUserGaveSurvivesAutomaticRegistration) {
  store::auth_save_token(sign_in());
  const std::string device = ok("devices_register", {{"sid", *store::auth_get_token()}, {"name", "desk pc"}}).at("device").at("id");
  // The next start (a fresh agent) and a new session both register again.
  AgentLoops restarted(app_, quick());
  restarted.heartbeat_cycle();
  store::auth_save_token(sign_in());
  restarted.heartbeat_cycle();
  const Json registrations = state().at("registrations");
  EXPECT_EQ(registrations.size(), 3u);
  for (const Json& form : registrations) EXPECT_EQ(form.at("name"), "desk pc");
  EXPECT_EQ(state().at("devices").at(device).at("name"), "desk pc") << "the list shows the device's own name";
  EXPECT_EQ(account::load_device_identity().name, "desk pc");
  EXPECT_EQ(ok("devices_status").at("name"), "desk pc");
}

TEST_F(DeviceAgentTest, AFailedHeartbeatWaitsItsOwnTimeAndKeepsTheCredential) {
  registered_device();
  service_.script("/api/devices/heartbeat", 502, "<html>bad gateway</html>", "text/html");
  EXPECT_EQ(loops_.heartbeat_cycle(), 120ms);
  AgentStatus status = SharedAgent::of(app_).snapshot();
  EXPECT_TRUE(status.registered) << "an unreachable service says nothing about the registration";
  EXPECT_EQ(error_code_of(status.last_error), "transport_error");
  // A 2xx answer that names an error is a failure too.
  service_.script("/api/devices/heartbeat", 200, R"({"error":"server_error","error_description":"busy"})");
  EXPECT_EQ(loops_.heartbeat_cycle(), 120ms);
  EXPECT_EQ(SharedAgent::of(app_).snapshot().last_error, R"({"error":"server_error","message":"busy"})");
  EXPECT_TRUE(account::load_device_credential());
  service_.unscript();
  EXPECT_EQ(loops_.heartbeat_cycle(), 30ms);
  EXPECT_EQ(SharedAgent::of(app_).snapshot().last_error, "");
}

TEST_F(DeviceAgentTest, ARevokedCredentialIsNeverReplacedSilently) {
  const std::string device = registered_device();
  control("/devices-control/revoke", {{"device_id", device}});
  EXPECT_EQ(loops_.job_pass(), 600ms) << "the job loop slows down";
  EXPECT_EQ(loops_.heartbeat_cycle(), 600ms) << "it slows down";
  EXPECT_FALSE(account::load_device_credential()) << "the refused credential is forgotten";
  service_.clear_journal();
  for (int cycle = 0; cycle < 3; ++cycle) EXPECT_EQ(loops_.heartbeat_cycle(), 20ms);
  EXPECT_EQ(loops_.job_pass(), 20ms);
  EXPECT_TRUE(service_.journal().empty()) << "nothing more is offered to the service";
  const AgentStatus status = SharedAgent::of(app_).snapshot();
  EXPECT_FALSE(status.registered);
  EXPECT_EQ(error_code_of(status.last_error), "device_credential_invalid");
  AgentLoops restarted(app_, quick());
  restarted.heartbeat_cycle();
  EXPECT_EQ(state().at("registrations").size(), 1u) << "not even after a restart";
  // The user registers again on purpose; a service that reuses the device
  // without a credential in its answer gets asked for a new one.
  control("/devices-control/config", {{"omit_token", true}});
  ASSERT_FALSE(ok("devices_register", {{"sid", *store::auth_get_token()}, {"name", "  "}}).contains("device_token"));
  EXPECT_TRUE(account::load_device_credential());
  EXPECT_EQ(SharedAgent::of(app_).snapshot().last_error, "");
  EXPECT_EQ(loops_.heartbeat_cycle(), 30ms);
  EXPECT_TRUE(SharedAgent::of(app_).snapshot().registered);
}

// The loops themselves: a revoked credential sends them into their long
// waits; registering again starts both at once.
TEST_F(DeviceAgentTest, RegisteringAgainRestartsTheRunningLoops) {
  AgentTimings slow = quick();
  slow.credential_refused = 60s;
  slow.no_credential = 60s;
  slow.empty_poll = 60s;
  slow.second = 1s;  // heartbeats 30 s apart
  store::auth_save_token(sign_in());
  auto agent = std::make_shared<DeviceAgent>(app_, slow);
  app_.manage(agent);
  agent->start();
  const auto heartbeats = [&] { return state().at("heartbeats").size(); };
  ASSERT_TRUE(eventually([&] { return heartbeats() >= 1; }, 10s));
  const std::string device = account::load_device_identity().deviceId;
  control("/devices-control/revoke", {{"device_id", device}});
  agent->nudge();  // the heartbeat meets the revoked credential now, then waits a minute
  ASSERT_TRUE(eventually([&] { return !account::load_device_credential(); }, 10s));
  const std::size_t before = heartbeats();
  queue(device, Json::array({{{"id", "j-after"}, {"op", "desk.stop"}, {"payload", "{}"}}}));
  ASSERT_TRUE(ok("devices_register", {{"sid", *store::auth_get_token()}, {"name", ""}}).contains("device_token"));
  EXPECT_TRUE(eventually([&] { return heartbeats() > before; }, 10s)) << "the heartbeat starts again";
  EXPECT_TRUE(eventually([&] { return !state().at("results").empty(); }, 10s)) << "so does the job loop";
  EXPECT_TRUE(eventually([&] { return SharedAgent::of(app_).snapshot().registered; }, 10s));
  agent->stop();
}

TEST_F(DeviceAgentTest, TheDeskStartRoadEndsInAReadyRoomAndAResult) {
  const std::string device = registered_device();
  auto hosting = std::make_shared<FakeHosting>(data_.root());
  app_.manage<DeskHostingPort>(hosting);
  const std::string sid = sign_in();
  const Json session = ok("devices_desk_session", {{"sid", sid}, {"ticket", "ct"}, {"deviceId", device}, {"force", true}});
  const std::string room = session.at("room");
  EXPECT_EQ(loops_.job_pass(), 0ms) << "a handled job polls again at once";
  ASSERT_EQ(hosting->requests_.size(), 1u);
  EXPECT_EQ(hosting->requests_[0].relay, "localhost:7000");
  EXPECT_TRUE(hosting->requests_[0].force);
  EXPECT_EQ(hosting->requests_[0].quality_cap, 2u);
  const Json result = state().at("results").at(0);
  EXPECT_EQ(result.at("ok"), "true");
  EXPECT_EQ(result.at("result"), Json({{"room", room}}).dump());
  EXPECT_EQ(ok("devices_desk_status", {{"sid", sid}, {"ticket", "ct"}, {"deviceId", device}, {"room", room}}).at("ready"), true);
  EXPECT_EQ(ok("devices_job_result", {{"sid", sid}, {"ticket", "ct"}, {"jobId", session.at("job_id")}}).at("job").at("status"), "done");
  EXPECT_EQ(ok("devices_desk_current").at("room"), room);
  EXPECT_EQ(ok("devices_desk_stop"), Json({{"stopped", true}}));
  EXPECT_EQ(ok("devices_desk_stop"), Json({{"stopped", true}}));
  EXPECT_EQ(ok("devices_desk_current").at("room"), "");

  // A hosting that never streams reports its reason, marker included.
  hosting->write_ready_ = false;
  ok("devices_desk_session", {{"sid", sid}, {"ticket", "ct"}, {"deviceId", device}});
  loops_.job_pass();
  const Json failed = state().at("results").at(1);
  EXPECT_EQ(failed.at("error_code"), "not_ready");
  EXPECT_TRUE(failed.at("error_message").get<std::string>().ends_with("[need-force-reattach]"));
  hosting->fail_start_ = "拉起采集进程失败：no agent";
  ok("devices_desk_session", {{"sid", sid}, {"ticket", "ct"}, {"deviceId", device}});
  loops_.job_pass();
  EXPECT_EQ(state().at("results").at(2).at("error_code"), "spawn_failed");
}

TEST_F(DeviceAgentTest, JobsThatCannotRunAreAnsweredAndNoneMakesAHotLoop) {
  const std::string device = registered_device();
  auto hosting = std::make_shared<FakeHosting>(data_.root());
  app_.manage<DeskHostingPort>(hosting);
  const auto desk = [](const Json& payload) { return payload.dump(); };
  queue(device, Json::array({
                    {{"id", "j1"}, {"op", "desk.start"}, {"payload", desk({{"relay", "evil.test:7000"}, {"room", "r"}, {"ticket", "t"}})}},
                    {{"id", "j2"}, {"op", "desk.start"}, {"payload", desk({{"relay", "ws://localhost:7000"}, {"room", "r"}, {"ticket", "t"}})}},
                    {{"id", "j3"}, {"op", "desk.stop"}, {"payload", "{}"}},
                }));
  EXPECT_EQ(loops_.job_pass(), 0ms);
  const Json results = state().at("results");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].at("error_code"), "bad_payload");
  EXPECT_EQ(results[1].at("error_code"), "bad_payload");
  EXPECT_EQ(results[2].at("error_code"), "unsupported_op");
  EXPECT_EQ(results[2].at("error_message"), "被控端不支持的操作：desk.stop（需要更新的客户端）");
  EXPECT_TRUE(hosting->requests_.empty()) << "nothing is hosted for a foreign or plain relay";

  // Jobs without an id, or a queue the service keeps sending back unanswered,
  // still wait before the next poll.
  queue(device, Json::array({{{"op", "desk.start"}}, {{"id", 7}, {"op", "x"}}, "junk", {{"id", ""}}}));
  EXPECT_EQ(loops_.job_pass(), 7ms);
  EXPECT_EQ(state().at("results").size(), 3u) << "nothing is reported for them";
  service_.script("/api/devices/jobs/result", 500, "{}");
  queue(device, Json::array({{{"id", "j4"}, {"op", "nope"}}}));
  EXPECT_EQ(loops_.job_pass(), 7ms) << "a result that could not be posted does not count as handled";
  service_.unscript();
  for (const char* answer : {R"({"jobs":{}})", R"("jobs")", R"({})"}) {
    service_.script("/api/devices/jobs/poll", 200, answer);
    EXPECT_EQ(loops_.job_pass(), 7ms) << answer;
  }
  service_.script("/api/devices/jobs/poll", 503, "down");
  EXPECT_EQ(loops_.job_pass(), 30ms);
  service_.unscript();

  // At most jobs_per_poll jobs of one answer run; the service learns that the
  // others did not, up to four times as many answers.
  Json many = Json::array();
  for (int i = 0; i < 14; ++i) many.push_back({{"id", "m" + std::to_string(i)}, {"op", "x"}, {"payload", ""}});
  queue(device, many);
  EXPECT_EQ(loops_.job_pass(), 0ms);
  const Json after = state().at("results");
  ASSERT_EQ(after.size(), 3u + 12u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(after[i].at("error_code"), "unsupported_op") << i;
  for (std::size_t i = 6; i < 15; ++i) {
    EXPECT_EQ(after[i].at("job_id"), "m" + std::to_string(i - 3));
    EXPECT_EQ(after[i].at("error_code"), "not_run") << i;
    EXPECT_EQ(after[i].at("error_message"), "一次轮询最多执行 3 个任务，这个任务没有执行，请重新下发");
  }
}

TEST_F(DeviceAgentTest, AnAssistRequestBecomesAnEventAndIsDecided) {
  const std::string device = registered_device();
  const std::string sid = sign_in();
  const Json pending = ok("devices_assist_request", {{"sid", sid}, {"code", "12345" + device.substr(device.size() - 4)}});
  EXPECT_EQ(pending.at("status"), "pending");
  EXPECT_EQ(loops_.job_pass(), 0ms);
  const auto shown = events_named(events::kAssistRequest);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], Json({{"requestId", pending.at("request_id")}, {"from", "Ada"}, {"fromDev", ""}, {"ip", ""}, {"ttl", 30}}));
  EXPECT_EQ(state().at("results").at(0).at("result"), R"({"shown":true})");
  EXPECT_EQ(ok("assist_decide", {{"requestId", pending.at("request_id")}, {"approve", true}}).at("ok"), true);
  EXPECT_EQ(ok("devices_assist_poll", {{"sid", sid}, {"requestId", pending.at("request_id")}}).at("status"), "approved");
  EXPECT_EQ(ok("assist_decide", {{"requestId", pending.at("request_id")}, {"approve", false}}).at("ok"), false);
  account::delete_device_credential();
  service_.clear_journal();
  EXPECT_EQ(failed("assist_decide", {{"requestId", "x"}, {"approve", true}}), "本机尚未登记为设备，无法回应协助请求");
  EXPECT_TRUE(service_.journal().empty());
}

TEST_F(DeviceAgentTest, TheLoopsRunOnTheirOwnThreadsAndStop) {
  store::auth_save_token(sign_in());
  DeviceAgent agent(app_, quick());
  agent.start();
  zembrik::testing::eventually([&] { return state().at("heartbeats").size() >= 3; }, 20s);
  EXPECT_GE(state().at("heartbeats").size(), 3u);
  agent.stop();
  EXPECT_EQ(state().at("registrations").size(), 1u);
}

}  // namespace
}  // namespace corvix::devices
