// The dispatcher over the whole command table: names, kinds, argument
// checking before any body runs, one answer per call, per-key order, and the
// commands that the bridge answers itself.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "bridge/command.h"
#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "bridge/raw_upload.h"
#include "state/app_state.h"
#include "core/data_dir.h"
#include "state/credentials.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using bridge::Answer;
using bridge::Call;
using bridge::Header;
using bridge::Outcome;
using bridge::Payload;
using bridge::RawBytes;

class DispatcherTest : public ::testing::Test {
 protected:
  // Bodies run here for real: the quit command must not end the test, and the
  // service calls go to a closed loopback port.
  void SetUp() override {
    store::use_credential_store(nullptr);
    app_.set_exit_handler([](int) {});
    ::setenv("ZEMBRIK_SERVICE_URL", "https://127.0.0.1:9", 1);
  }
  void TearDown() override { ::unsetenv("ZEMBRIK_SERVICE_URL"); }

  Answer call(const std::string& command, Payload payload = Json::object(), std::vector<Header> headers = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto future = promise->get_future();
    dispatcher_.dispatch(Call{command, std::move(payload), std::move(headers), [promise, answered](Answer a) {
                                if (answered->fetch_add(1) == 0) promise->set_value(std::move(a));
                              }});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << command;
    return future.get();
  }
  Answer call_json(const std::string& command, const char* json) { return call(command, Json::parse(json)); }

  testing::TempDataHome home_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
};

TEST_F(DispatcherTest, TableHoldsEveryCommandOnce) {
  const auto table = all_commands().commands();
  ASSERT_EQ(table.size(), 184u);
  std::map<bridge::Kind, int> kinds;
  std::set<std::string_view> names;
  const std::regex snake("[a-z][a-z0-9]*(_[a-z0-9]+)+");
  for (const auto& command : table) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    EXPECT_TRUE(std::regex_match(std::string(command.name), snake)) << command.name;
    EXPECT_GE(command.name.size(), 8u);
    EXPECT_LE(command.name.size(), 28u);
    EXPECT_EQ(all_commands().find(command.name), &command);
    ++kinds[command.kind];
  }
  EXPECT_EQ(kinds[bridge::Kind::sync], 69);
  EXPECT_EQ(kinds[bridge::Kind::async], 56);
  EXPECT_EQ(kinds[bridge::Kind::blocking], 59);
}

TEST_F(DispatcherTest, EveryNameDispatchesAndNearMissesAreUnknown) {
  for (const auto& command : all_commands().commands()) {
    const std::string name(command.name);
    EXPECT_NE(call(name).outcome, Outcome::not_found) << name;
    std::string capital = name;
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    std::string hyphens = name;
    std::replace(hyphens.begin(), hyphens.end(), '_', '-');
    for (const std::string& near : {capital, name + " ", " " + name, hyphens, name.substr(0, name.size() - 1)})
      EXPECT_EQ(call(near).outcome, Outcome::not_found) << near;
  }
  const Answer unknown = call("store_Get");
  EXPECT_EQ(unknown.json, "\"command `store_Get` not found\"");
  EXPECT_EQ(call("storeget").outcome, Outcome::not_found);       // 8 bytes, no such name
  EXPECT_EQ(call("store_g").outcome, Outcome::not_found);        // 7 bytes
  EXPECT_EQ(call(std::string(29, 'a')).outcome, Outcome::not_found);
}

TEST_F(DispatcherTest, BadArgumentsAreRefusedBeforeTheBody) {
  struct Case {
    const char* command;
    const char* payload;  // null: a raw body
    std::string message;  // empty: the arguments are accepted
  };
  const std::vector<Case> cases = {
      {"terminal_resize", R"({"tabId":"t","cols":70000,"rows":24})",
       "command `terminal_resize`: argument `cols`: invalid value: integer `70000`, expected u16"},
      {"terminal_resize", R"({"tabId":"t","cols":-1,"rows":24})",
       "command `terminal_resize`: argument `cols`: invalid value: integer `-1`, expected u16"},
      {"terminal_resize", R"({"tabId":"t","cols":80.5,"rows":24})",
       "command `terminal_resize`: argument `cols`: invalid type: floating point `80.5`, expected u16"},
      {"terminal_resize", R"({"tabId":"t","rows":24})", "command `terminal_resize`: argument `cols`: missing required key"},
      {"terminal_resize", R"({"tabId":"t","cols":80,"rows":24,"extra":1})", ""},
      {"terminal_write", R"({"tab_id":"t","data":"x"})", "command `terminal_write`: argument `tabId`: missing required key"},
      {"terminal_write", nullptr,
       "command `terminal_write`: argument `tabId`: expected a value but the call carried a bytes payload"},
      {"terminal_write", R"(["t","x"])", "command `terminal_write`: argument `tabId`: missing required key"},
      {"terminal_create", R"({"tabId":"t","config":{"id":"t","name":"bash"}})", ""},
      {"terminal_create", R"({"tabId":"t","config":{"id":"t"}})",
       "command `terminal_create`: argument `config`: missing field `name`"},
      {"store_set", R"({})", "command `store_set`: argument `state`: missing required key"},
      {"store_set", R"({"state":"x"})", "command `store_set`: argument `state`: invalid type: string \"x\", expected struct AppState"},
      {"local_remove", R"({"path":"/tmp/x","isDir":"true"})",
       "command `local_remove`: argument `isDir`: invalid type: string \"true\", expected a boolean"},
      {"local_remove", R"({"path":"/tmp/x","isDir":1})", "command `local_remove`: argument `isDir`: invalid type: integer `1`, expected a boolean"},
      {"session_log_list", R"({"limit":null})", ""},
      {"session_log_list", R"({"limit":-1})", "command `session_log_list`: argument `limit`: invalid value: integer `-1`, expected u64"},
      {"session_log_list", R"({"limit":2.5})", "command `session_log_list`: argument `limit`: invalid type: floating point `2.5`, expected u64"},
      {"desk_host_start", R"({"relayHost":"h","relayPort":70000,"room":"r","token":"t"})",
       "command `desk_host_start`: argument `relayPort`: invalid value: integer `70000`, expected u16"},
      {"desk_host_start", R"({"relayHost":"h","relayPort":7000,"room":"r"})", "command `desk_host_start`: argument `token`: missing required key"},
      {"rdp_set_overlay_holes", R"({"tabId":"t","holes":[[0,0,10,10],[5,5,1,1]]})", ""},
      {"rdp_set_overlay_holes", R"({"tabId":"t","holes":[{"x":0,"y":0,"w":1,"h":1}]})",
       "command `rdp_set_overlay_holes`: argument `holes`: invalid type: map, expected an array of length 4"},
      {"rdp_set_overlay_holes", R"({"tabId":"t","holes":[[0,0,1]]})",
       "command `rdp_set_overlay_holes`: argument `holes`: invalid length 3, expected an array of length 4"},
      {"rdp_set_overlay_holes", R"({"tabId":"t","holes":[[0,0,1,1,1]]})",
       "command `rdp_set_overlay_holes`: argument `holes`: invalid length 5, expected fewer elements in array"},
      {"desk_set_holes", R"({"deviceId":"d","room":"r","bounds":{"x":0,"y":0,"w":1,"h":1},"holes":[]})", ""},
      {"desk_set_holes", R"({"deviceId":"d","room":"r","bounds":[0,0,1,1],"holes":[{"x":0}]})",
       "command `desk_set_holes`: argument `holes`: invalid type: map, expected an array of length 4"},
      {"ssh_respond_auth_prompt", R"({"tabId":"t"})", ""},
      {"ssh_respond_auth_prompt", R"({"tabId":"t","responses":null})", ""},
      {"ssh_respond_auth_prompt", R"({"tabId":"t","responses":["a",1]})",
       "command `ssh_respond_auth_prompt`: argument `responses`: invalid type: integer `1`, expected a string"},
      {"devices_set_prefs", R"({"sid":"s","payload":{"a":1}})",
       "command `devices_set_prefs`: argument `payload`: invalid type: map, expected a string"},
      {"expect_set_rules", R"({"tabId":"t","rules":[{},{"timeoutMs":-1}]})",
       "command `expect_set_rules`: argument `rules`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    const Answer answer = c.payload ? call_json(c.command, c.payload) : call(c.command, RawBytes{"bytes"});
    if (c.message.empty()) {
      EXPECT_NE(answer.outcome, Outcome::bad_arguments) << c.command << " " << c.payload;
    } else {
      EXPECT_EQ(answer.outcome, Outcome::bad_arguments) << c.command << " " << (c.payload ? c.payload : "raw");
      EXPECT_EQ(answer.json, Json(c.message).dump());
    }
  }
}

TEST_F(DispatcherTest, EachCallIsAnsweredOnceAndOrderedCallsKeepTheirOrder) {
  // Keep the pool busy so that unordered tasks would overtake each other.
  for (int i = 0; i < 8; ++i)
    boost::asio::post(app_.runtime(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });

  std::mutex mutex;
  std::map<std::string, std::vector<int>> order;
  std::map<int, int> answers;
  std::atomic<int> done{0};
  constexpr int kCalls = 300;
  for (int i = 0; i < kCalls; ++i) {
    const std::string tab = "tab-" + std::to_string(i % 3);
    const char* command = i % 5 == 0 ? "terminal_resize" : "terminal_write";
    Json payload = i % 5 == 0 ? Json{{"tabId", tab}, {"cols", 80}, {"rows", 24}} : Json{{"tabId", tab}, {"data", "x"}};
    dispatcher_.dispatch(Call{command, std::move(payload), {}, [&, i, tab](Answer) {
                                std::lock_guard lock(mutex);
                                order[tab].push_back(i);
                                ++answers[i];
                                ++done;
                              }});
  }
  for (int waited = 0; done < kCalls && waited < 1000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(mutex);
  ASSERT_EQ(done.load(), kCalls);
  for (const auto& [i, count] : answers) EXPECT_EQ(count, 1) << i;
  for (const auto& [tab, calls] : order) EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end())) << tab;
}

// Stands in for a body stuck in the file system (a FIFO, a file that never
// answers): it waits until the test lets it go.
std::shared_future<void> stuck_until;
bridge::CommandResult stuck_read() {
  stuck_until.wait_for(std::chrono::seconds(5));
  return std::string("\"read\"");
}
bridge::CommandResult quick_answer() { return std::string("\"quick\""); }

TEST(DispatcherThreads, ABodyThatBlocksHoldsNeitherTheCallerNorOtherCalls) {
  std::promise<void> let_go;
  stuck_until = let_go.get_future().share();
  static const bridge::CommandTable table = {bridge::command<&stuck_read, std::string>("stuck_read", bridge::Kind::sync),
                                             bridge::command<&quick_answer, std::string>("quick_answer", bridge::Kind::sync)};
  const bridge::CommandTable* tables[] = {&table};
  const bridge::CommandRegistry registry(tables);
  App app;
  bridge::Dispatcher dispatcher(app, registry);

  std::vector<std::future<Answer>> answers;
  const auto call = [&](const char* name) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answers.push_back(promise->get_future());
    dispatcher.dispatch(Call{name, Json::object(), {}, [promise](Answer a) { promise->set_value(std::move(a)); }});
  };
  const auto started = std::chrono::steady_clock::now();
  call("stuck_read");
  call("stuck_read");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "the caller's thread ran the body";
  call("quick_answer");
  ASSERT_EQ(answers[2].wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(answers[2].get().json, "\"quick\"");
  let_go.set_value();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answers[i].get().json, "\"read\"");
  }
}

TEST_F(DispatcherTest, CommandsAnsweredByTheBridge) {
  EXPECT_EQ(call("app_version").json, "\"1.0.415\"");
  EXPECT_EQ(call("app_version", RawBytes{"ignored"}).json, "\"1.0.415\"");
  for (const char* command : {"desk_host_status", "desk_host_stop"})
    EXPECT_EQ(call(command).json, "\"屏幕共享仅在 Android 端可用\"");
  EXPECT_EQ(call("desk_host_self_test").json, "\"屏幕共享自检仅在 Android 端可用\"");
  EXPECT_EQ(call("desk_host_open_a11y_settings").json, "\"无障碍设置仅在 Android 端可用\"");
  EXPECT_EQ(call_json("desk_host_start", R"({"relayHost":"h","relayPort":7000,"room":"r","token":"t"})").json,
            "\"屏幕共享仅在 Android 端可用\"");
  EXPECT_EQ(call_json("desk_set_orientation", R"({"orientation":"landscape"})").json, "\"强制横屏仅在 Android 端可用\"");

  const std::string elevated = ::geteuid() == 0 ? "true" : "false";
  EXPECT_EQ(call("win_elevation_status").json, "{\"elevated\":" + elevated + "}");
  EXPECT_EQ(call("autolaunch_status").json, "{\"installed\":false,\"elevated\":" + elevated + ",\"supported\":true}");
  EXPECT_EQ(call("vdd_status").json, "{\"supported\":false,\"elevated\":" + elevated +
                                        ",\"installed\":false,\"lit\":false,\"dormant\":false,\"auto_disabled\":false}");

  EXPECT_EQ(call("win_unattended_status").json, R"({"enabled":false,"done":false,"last_error":"","next_attempt_at_ms":0})");
  ASSERT_TRUE(platform::write_file_atomic(store::data_dir() / "unattended.json",
                                          R"({"enabled":true,"done":true,"last_error":"e","next_attempt_at_ms":5})"));
  EXPECT_EQ(call_json("win_unattended_set_enabled", R"({"enabled":false})").json,
            R"({"enabled":false,"done":true,"last_error":"e","next_attempt_at_ms":5})");
  EXPECT_EQ(call("win_unattended_status").json, R"({"enabled":false,"done":true,"last_error":"e","next_attempt_at_ms":5})");
}

TEST_F(DispatcherTest, StoreAndSignInCommands) {
  const Answer initial = call("store_get");
  ASSERT_EQ(initial.outcome, Outcome::ok);
  EXPECT_EQ(initial.json, app_state_to_json(default_app_state()));

  Json state = Json::parse(R"({"tabs":[{"id":"tab-1","name":"bash","shellType":"bash","expectRules":[{}]}],"language":"zh-CN"})");
  EXPECT_EQ(call("store_set", Json{{"state", state}}).json, "null");
  const auto stored = app_state_from_json_text(call("store_get").json);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value().language, "zh-CN");
  EXPECT_EQ(stored.value().tabs.at(0).shellType, ShellType::bash);

  // Without a secret service a secret is kept for the session, and the save says so.
  state["tabs"][0]["shellType"] = "ssh";
  state["tabs"][0]["sshPassword"] = "pw";
  const Answer with_secret = call("store_set", Json{{"state", state}});
  EXPECT_EQ(with_secret.outcome, Outcome::failed);
  EXPECT_EQ(with_secret.json, "\"credential store unavailable\"");
  EXPECT_NE(call("store_get").json.find(R"("sshPassword":"pw")"), std::string::npos);

  EXPECT_EQ(call("auth_get_token").json, "null");
  EXPECT_EQ(call_json("auth_save_token", R"({"token":"t-1"})").json, "null");
  EXPECT_EQ(call("auth_get_token").json, "\"t-1\"");
  EXPECT_EQ(call("auth_clear_token").json, "null");
  EXPECT_EQ(call("auth_get_pin_settings").json, "null");
  EXPECT_EQ(call_json("auth_save_pin_settings", R"({"settings":{"pinHash":"h","pinSalt":"s"}})").json, "null");
  EXPECT_EQ(call("auth_get_pin_settings").json, R"({"pinHash":"h","pinSalt":"s"})");
  EXPECT_EQ(call_json("auth_save_pin_settings", R"({"settings":{"pinHash":null,"pinSalt":"s"}})").outcome, Outcome::bad_arguments);
  EXPECT_EQ(call("auth_clear_pin_settings").json, "null");
  EXPECT_EQ(call("auth_remember_load").json, "null");
  EXPECT_EQ(call("auth_remember_clear").json, "null");
}

TEST_F(DispatcherTest, RawBinaryConvention) {
  struct Case {
    Payload payload;
    std::vector<Header> headers;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Json::object(), {{"x-tab-id", "t"}, {"x-remote-path", "/a"}}, "External file upload expects a raw binary payload, got JSON"},
      {RawBytes{"b"}, {{"X-Tab-Id", "t"}}, "Missing x-remote-path header for external file upload"},
      {RawBytes{"b"}, {{"x-remote-path", "/a"}}, "Missing x-tab-id header for external file upload"},
      {RawBytes{"b"}, {{"X-TAB-ID", "t"}, {"x-remote-path", "/\xe6\xa1\x8c"}}, "Missing x-remote-path header for external file upload"},
      {RawBytes{"b"}, {{"X-TAB-ID", "t"}, {"X-Remote-Path", "%2Fhome%2F%E6%A1%8C.txt"}}, "SSH session does not exist"},
  };
  for (const auto& c : cases) {
    const Answer answer = call("sftp_upload_bytes", c.payload, c.headers);
    EXPECT_EQ(answer.outcome, Outcome::failed);
    EXPECT_EQ(answer.json, Json(c.message).dump());
  }
  EXPECT_EQ(bridge::decode_header_value("%2Fhome%2F%E6%A1%8C%E9%9D%A2.txt"), "/home/桌面.txt");
  EXPECT_EQ(bridge::decode_header_value("%2Fa%FF"), "%2Fa%FF");  // not UTF-8 once decoded: kept as it came
  EXPECT_EQ(bridge::decode_header_value("100%"), "100%");
  EXPECT_EQ(bridge::decode_header_value("%zz%4"), "%zz%4");
}

// The hosts refuse bodies nested past the record engine's allowance before
// parsing them; brackets inside strings do not count.
TEST(CallBodies, NestingPastTheAllowanceIsFoundOnTheText) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_FALSE(bridge::nests_too_deep(nested(127)));
  EXPECT_TRUE(bridge::nests_too_deep(nested(128)));
  EXPECT_TRUE(bridge::nests_too_deep(nested(100000)));
  EXPECT_FALSE(bridge::nests_too_deep("{\"a\":\"" + std::string(500, '[') + "\"}"));
  EXPECT_FALSE(bridge::nests_too_deep("[\"\\\"[[\"," + nested(126) + "]"));
  EXPECT_FALSE(bridge::nests_too_deep(std::string(300, ']') + "[]"));
}

}  // namespace
}  // namespace corvix
