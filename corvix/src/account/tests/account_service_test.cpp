// The sign-on, account session, sync and devices requests against the loopback
// account stand-in: the bytes on the wire, the answers and every failure
// class, the browser hand-off, and that no secret of the service lands in a
// log or a file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "account/commands.h"
#include "account/device_identity.h"
#include "account/devices_client.h"
#include "bridge/dispatcher.h"
#include "bridge/registry.h"
#include "core/app.h"
#include "core/data_dir.h"
#include "core/log_sink.h"
#include "scoped_env.h"
#include "service_fixture.h"
#include "state/credentials.h"
#include "store_fixture.h"
#include "tests/support/eventually.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kClient = "client_id=qx_7TmRwPa3Lz8NvEy5KdUo2S";

Headers headers_of(const Json& entry) {
  Headers headers;
  for (const auto& pair : entry.at("headers")) headers.emplace_back(pair.at(0), pair.at(1));
  return headers;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AccountService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ready()) << "the loopback service did not start";
    store::use_credential_store(nullptr);
  }

  bridge::Answer call(const std::string& command, Json payload) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(bridge::Call{command, std::move(payload), {}, [promise](bridge::Answer a) { promise->set_value(a); }});
    if (future.wait_for(std::chrono::seconds(40)) != std::future_status::ready) return {bridge::Outcome::failed, "\"no answer\""};
    return future.get();
  }
  // The result of a call that must succeed, as JSON.
  Json ok(const std::string& command, Json payload) {
    const auto answer = call(command, std::move(payload));
    EXPECT_EQ(answer.outcome, bridge::Outcome::ok) << command << ": " << answer.json;
    return answer.outcome == bridge::Outcome::ok ? Json::parse(answer.json) : Json();
  }
  // The error text of a call that must fail.
  std::string failed(const std::string& command, Json payload) {
    const auto answer = call(command, std::move(payload));
    EXPECT_NE(answer.outcome, bridge::Outcome::ok) << command << ": " << answer.json;
    return Json::parse(answer.json).get<std::string>();
  }
  std::string port() const { return service_.origin().substr(service_.origin().rfind(':') + 1); }

  testing::TempDataHome data_;
  testing::ServiceFixture service_;
  App app_;
  const bridge::CommandTable* tables_[1] = {&account::commands()};
  bridge::CommandRegistry registry_{tables_};
  bridge::Dispatcher dispatcher_{app_, registry_};
};

const Json kBlob = {{"version", 1}, {"salt", "s=="}, {"auth_tag", "t=="}, {"iv", "i=="}, {"ciphertext", "c=="}};

TEST_F(AccountService, RequestsOnTheWire) {
  struct Case {
    std::string command;
    Json args;
    std::string method;
    std::string target;
    std::string body;
    Headers extra;  // after Host, User-Agent and Accept, before the body's Content-Length
  };
  const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  auto with = [](Headers a, const Headers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string client(kClient);
  const std::vector<Case> cases = {
      {"auth_sso_send_sms_code", {{"phone", "138 0000"}, {"purpose", "login"}}, "POST", "/api/sso/v1/sms/code",
       client + "&phone=138+0000&purpose=login", form},
      {"auth_sso_login_sms", {{"phone", "+86"}, {"code", "1"}}, "POST", "/api/sso/v1/login/sms",
       client + "&phone=%2B86&code=1&remember=true", form},
      {"auth_sso_send_email_code", {{"email", "a@b"}, {"purpose", ""}}, "POST", "/api/sso/v1/email/code",
       client + "&email=a%40b&purpose=", form},
      {"auth_sso_login_email_code", {{"email", "a@b"}, {"code", "2"}}, "POST", "/api/sso/v1/login/code",
       client + "&email=a%40b&code=2&remember=true", form},
      {"auth_sso_register_email", {{"email", "e"}, {"password", "p w"}, {"code", "3"}}, "POST", "/api/sso/v1/register",
       client + "&email=e&password=p+w&code=3", form},
      {"auth_sso_login_password", {{"account", " ada "}, {"password", "a&b=c~é"}}, "POST", "/api/sso/v1/login/password",
       client + "&account=+ada+&password=a%26b%3Dc%7E%C3%A9&remember=true", form},
      {"auth_sso_wechat_qr", Json::object(), "POST", "/api/sso/v1/wechat/qr", client, form},
      {"auth_sso_exchange", {{"code", "x*y"}}, "POST", "/api/sso/v1/token/exchange", client + "&code=x*y", form},
      {"auth_sso_wechat_status", {{"state", "a b&c/é~"}}, "GET", "/api/sso/v1/wechat/status?" + client + "&state=a%20b%26c%2F%C3%A9~", "", {}},
      {"auth_sso_profile", {{"sid", ""}}, "GET", "/api/account/profile", "", {{"Cookie", "zembrik_sid="}}},
      {"auth_sso_logout", {{"sid", "s+1"}}, "GET", "/logout?format=json", "", {{"Cookie", "zembrik_sid=s+1"}}},
      {"auth_sso_web_handoff", {{"sid", "s2"}}, "GET", "/api/sso/v1/web/handoff?" + client, "", {{"Cookie", "zembrik_sid=s2"}}},
      {"sync_pull", {{"token", ""}, {"deviceId", nullptr}}, "GET", "/api/sync.php?action=pull", "", {{"Authorization", "Bearer "}}},
      {"sync_pull", {{"token", "t1"}, {"deviceId", ""}}, "GET", "/api/sync.php?action=pull", "",
       {{"Authorization", "Bearer t1"}, {"X-Zembrik-Sid", "t1"}}},
      {"sync_push", {{"token", "t2"}, {"blob", kBlob}, {"deviceId", "dev 1"}}, "POST", "/api/sync.php?action=push",
       R"({"ciphertext":"c==","iv":"i==","auth_tag":"t==","salt":"s==","version":1})",
       {{"Content-Type", "application/json"}, {"Authorization", "Bearer t2"}, {"X-Zembrik-Sid", "t2"}, {"X-Device-Id", "dev 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    service_.clear_journal();
    call(c.command, c.args);
    const auto journal = service_.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].at("method"), c.method);
    EXPECT_EQ(journal[0].at("target"), c.target);
    EXPECT_EQ(journal[0].at("body"), c.body);
    Headers expected = with({{"Host", "localhost:" + port()}, {"User-Agent", "ZembrikShell/1.0"}, {"Accept", "application/json"}}, c.extra);
    if (c.method == "POST") expected.emplace_back("Content-Length", std::to_string(c.body.size()));
    EXPECT_EQ(headers_of(journal[0]), expected);
  }

  // The devices client: the base itself for an empty path, empty headers left out, empty fields sent.
  service_.clear_journal();
  (void)account::devices_get("", {{"X-Zembrik-Sid", ""}, {"X-Device-Credential", "c1"}});
  (void)account::devices_post("/register", {{"name", "my pc"}, {"empty", ""}}, {{"X-Zembrik-Sid", "s"}, {"X-Control-Ticket", ""}});
  const auto journal = service_.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].at("target"), "/api/devices");
  EXPECT_EQ(headers_of(journal[0]),
            (Headers{{"Host", "localhost:" + port()}, {"User-Agent", "ZembrikShell/1.0"}, {"Accept", "application/json"},
                     {"X-Device-Credential", "c1"}}));
  EXPECT_EQ(journal[1].at("target"), "/api/devices/register");
  EXPECT_EQ(journal[1].at("body"), "name=my+pc&empty=");
  EXPECT_EQ(headers_of(journal[1]),
            (Headers{{"Host", "localhost:" + port()}, {"User-Agent", "ZembrikShell/1.0"}, {"Accept", "application/json"},
                     {"Content-Type", "application/x-www-form-urlencoded"}, {"X-Zembrik-Sid", "s"}, {"Content-Length", "17"}}));
}

TEST_F(AccountService, ArgumentsAndHeadersThatCannotBeSentSendNothing) {
  service_.clear_journal();
  // A header that would break its line: refused before any connection.
  const std::string injected = failed("auth_sso_profile", {{"sid", "a\r\nX-Evil: 1"}});
  EXPECT_EQ(injected, R"({"error":"unknown","message":"HTTP GET request failed: invalid header: Cookie"})");
  EXPECT_EQ(failed("sync_pull", {{"token", std::string("t\0u", 3)}}), "HTTP GET request failed: invalid header: Authorization");
  auto devices = account::devices_get("", {{"X-Zembrik-Sid", "s\n"}});
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.failure().kind, ErrorKind::invalid_argument);
  // Mistyped or incomplete arguments: the bridge's argument error.
  Json no_tag = kBlob;
  no_tag.erase("auth_tag");
  Json negative = kBlob;
  negative["version"] = -1;
  Json text_version = kBlob;
  text_version["version"] = "1";
  for (const Json& blob : {no_tag, negative, text_version})
    EXPECT_EQ(call("sync_push", {{"token", "t"}, {"blob", blob}}).outcome, bridge::Outcome::bad_arguments) << blob.dump();
  EXPECT_EQ(call("auth_sso_login_sms", {{"phone", "1"}}).outcome, bridge::Outcome::bad_arguments);
  EXPECT_EQ(call("auth_sso_profile", {{"sid", 5}}).outcome, bridge::Outcome::bad_arguments);
  EXPECT_TRUE(service_.journal().empty());
}

TEST_F(AccountService, SignInSessionAndSync) {
  const Json signed_in = ok("auth_sso_login_sms", {{"phone", "13800000000"}, {"code", "246810"}});
  const std::string sid = signed_in.at("session_id");
  ASSERT_EQ(sid.rfind("sid-", 0), 0u);
  const std::string profile =
      R"({"user_id":"u-1001","email":"ada@example.test","phone":"13800000000","display_name":"Ada","avatar_url":"https://sso.example.test/a.png"})";
  EXPECT_EQ(call("auth_sso_profile", {{"sid", sid}}).json, R"({"user":)" + profile + "}");
  const std::string by_password = call("auth_sso_login_password", {{"account", "ada"}, {"password", "pw-7Qx!"}}).json;
  EXPECT_EQ(by_password.rfind(R"({"session_id":"sid-)", 0), 0u) << by_password;
  EXPECT_TRUE(by_password.ends_with(R"(","user":)" + profile + "}")) << by_password;
  EXPECT_EQ(failed("auth_sso_login_password", {{"account", "ada"}, {"password", "nope"}}),
            R"({"error":"invalid_credentials","message":"账号或密码错误"})");
  EXPECT_EQ(failed("auth_sso_login_email_code", {{"email", "ada@example.test"}, {"code", "0"}}),
            R"({"error":"invalid_code","message":"验证码错误"})");

  const Json handoff = ok("auth_sso_web_handoff", {{"sid", sid}});
  EXPECT_EQ(handoff.at("handoff_url").get<std::string>().rfind("https://sso.example.test/h?t=handoff-", 0), 0u);

  EXPECT_EQ(ok("sync_pull", {{"token", sid}}), (Json{{"ok", false}, {"error", "no sync data"}}));
  EXPECT_EQ(ok("sync_push", {{"token", sid}, {"blob", kBlob}, {"deviceId", "d1"}}), (Json{{"ok", true}}));
  EXPECT_EQ(ok("sync_pull", {{"token", sid}, {"deviceId", "d1"}}), (Json{{"ok", true}, {"data", kBlob}}));

  const Json qr = ok("auth_sso_wechat_qr", Json::object());
  EXPECT_EQ(qr.at("state"), "st-1");
  EXPECT_EQ(ok("auth_sso_wechat_status", {{"state", "other"}}), (Json{{"status", "waiting"}}));
  EXPECT_EQ(ok("auth_sso_wechat_status", {{"state", "st-1"}}).at("status"), "success");
  EXPECT_EQ(call("auth_sso_exchange", {{"code", "246810"}}).json, R"({"user":)" + profile + "}");

  EXPECT_EQ(ok("auth_sso_logout", {{"sid", sid}}), (Json{{"logout", true}}));
  EXPECT_EQ(failed("auth_sso_profile", {{"sid", sid}}), R"({"error":"invalid_session","message":"会话已失效"})");
  EXPECT_EQ(failed("sync_pull", {{"token", sid}}), R"(HTTP 401 Unauthorized: {"ok": false, "error": "invalid or expired token"})");
}

TEST_F(AccountService, FailureClasses) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string content_type;
    std::string sign_on;  // the sign-in command's result or error text
    std::string devices;  // the devices client's answer or command error text
  };
  std::string page = "<html><body>";
  while (page.size() < 900) page += "服务暂时不可用 ";
  std::string excerpt;  // the first 180 characters
  for (std::size_t i = 0, characters = 0; characters < 180; ++characters) {
    const std::size_t size = (static_cast<unsigned char>(page[i]) < 0x80) ? 1 : 3;
    excerpt += page.substr(i, size);
    i += size;
  }
  const std::string described = R"({"error": "invalid_session", "error_description": "say \"hi\" \\ \n now"})";
  const std::string empty_login = R"({"session_id":"","user":{"user_id":"","email":"","phone":"","display_name":"","avatar_url":""}})";
  const std::vector<Case> cases = {
      {"2xx JSON with an error member", 200, R"({"error": "x", "session_id": 42})", "application/json", empty_login,
       R"({"error":"x","session_id":42})"},
      {"2xx plain text", 200, " done \n", "text/plain", empty_login, R"("done")"},
      {"2xx HTML", 200, page, "text/html", "!" + Json{{"error", "unknown"}, {"message", "Server returned non-JSON content: " + excerpt}}.dump(),
       "!" + Json{{"error", "transport_error"}, {"message", "Server returned non-JSON content: " + excerpt}}.dump()},
      {"2xx empty", 200, "", "application/json", R"(!{"error":"unknown","message":"Server returned an empty response"})",
       R"(!{"error":"transport_error","message":"Server returned an empty response"})"},
      {"401 with a described body", 401, described, "application/json",
       R"(!{"error":"invalid_session","message":"say \"hi\" \\ \n now"})", R"(!{"error":"invalid_session","message":"say \"hi\" \\ \n now"})"},
      {"401 with a code only", 401, R"({"error": "invalid_session"})", "application/json",
       R"(!{"error":"invalid_session","message":"invalid_session"})", R"(!{"error":"invalid_session","message":"invalid_session"})"},
      {"401 with an empty code", 401, R"({"error": "", "error_description": "d"})", "application/json",
       "!" + Json{{"error", "unknown"}, {"message", R"(HTTP 401 Unauthorized: {"error": "", "error_description": "d"})"}}.dump(),
       "!" + Json{{"error", "transport_error"}, {"message", R"(HTTP 401 Unauthorized: {"error": "", "error_description": "d"})"}}.dump()},
      {"401 with the code unknown", 401, R"({"error": "unknown", "error_description": "d"})", "application/json",
       R"(!{"error":"unknown","message":"d"})",
       "!" + Json{{"error", "transport_error"}, {"message", R"(HTTP 401 Unauthorized: {"error": "unknown", "error_description": "d"})"}}.dump()},
      {"401 with text after the object", 401, R"({"error": "e"} x)", "application/json",
       "!" + Json{{"error", "unknown"}, {"message", R"(HTTP 401 Unauthorized: {"error": "e"} x)"}}.dump(),
       "!" + Json{{"error", "transport_error"}, {"message", R"(HTTP 401 Unauthorized: {"error": "e"} x)"}}.dump()},
      {"500 HTML", 500, "<html>oops</html>", "text/html",
       R"(!{"error":"unknown","message":"HTTP 500 Internal Server Error: <html>oops</html>"})",
       R"(!{"error":"transport_error","message":"HTTP 500 Internal Server Error: <html>oops</html>"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.script("/api/sso/v1/login/password", c.status, c.body, c.content_type);
    service_.script("/api/devices/list", c.status, c.body, c.content_type);
    const auto sign_on = call("auth_sso_login_password", {{"account", "ada"}, {"password", "pw-7Qx!"}});
    if (c.sign_on.starts_with("!")) {
      EXPECT_NE(sign_on.outcome, bridge::Outcome::ok);
      EXPECT_EQ(Json::parse(sign_on.json).get<std::string>(), c.sign_on.substr(1));
    } else {
      EXPECT_EQ(sign_on.outcome, bridge::Outcome::ok);
      EXPECT_EQ(sign_on.json, c.sign_on);
    }
    const auto devices = account::devices_get("/list", {});
    if (c.devices.starts_with("!")) {
      ASSERT_FALSE(devices);
      EXPECT_EQ(devices.error(), c.devices.substr(1));
      EXPECT_EQ(Json::parse(devices.error()).at("message").get<std::string>().empty(), false) << "the front end can read it back";
    } else {
      ASSERT_TRUE(devices) << devices.error();
      EXPECT_EQ(devices.value().dump(), c.devices);
    }
  }
}

TEST_F(AccountService, SlowAndUnreachableServices) {
  service_.script("/api/sso/v1/login/password", 200, "{}", "application/json", 25);
  service_.script("/api/devices/list", 200, "{}", "application/json", 25);
  service_.script("/logout", 200, "{}", "application/json", 25);
  const auto start = std::chrono::steady_clock::now();
  auto sign_on = std::async(std::launch::async, [&] { return call("auth_sso_login_password", {{"account", "a"}, {"password", "p"}}); });
  auto logout = std::async(std::launch::async, [&] { return call("auth_sso_logout", {{"sid", "s"}}); });
  auto devices = account::devices_get("/list", {});
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().rfind(R"({"error":"transport_error","message":"HTTP GET request failed: )", 0), 0u) << devices.error();
  const auto signed_on = sign_on.get();
  EXPECT_NE(signed_on.outcome, bridge::Outcome::ok);
  EXPECT_EQ(signed_on.json.rfind(R"("{\"error\":\"unknown\",\"message\":\"HTTP POST request failed: )", 0), 0u) << signed_on.json;
  const auto logged_out = logout.get();
  ASSERT_EQ(logged_out.outcome, bridge::Outcome::ok);
  const Json warning = Json::parse(logged_out.json);
  EXPECT_EQ(warning.at("logout"), true);
  EXPECT_EQ(warning.at("warning").get<std::string>().rfind("HTTP GET request failed: ", 0), 0u) << logged_out.json;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(14));
  EXPECT_LT(took, std::chrono::seconds(24));

  // Nobody listening: signing out still succeeds locally.
  testing::ScopedEnv nowhere("ZEMBRIK_SSO_ORIGIN", "https://127.0.0.1:1");
  const Json unreachable = ok("auth_sso_logout", {{"sid", "s"}});
  EXPECT_EQ(unreachable.at("logout"), true);
  EXPECT_EQ(unreachable.at("warning").get<std::string>().rfind("HTTP GET request failed: ", 0), 0u) << unreachable.dump();
}

TEST_F(AccountService, OpenExternalTakesHttpsOnlyAndPassesOneArgument) {
  const fs::path bin = data_.root() / "bin";
  fs::create_directories(bin);
  const fs::path seen = data_.root() / "opened";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " << seen.string() << ".part && mv " << seen.string() << ".part "
           << seen.string() << "\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

  for (const std::string url : {"http://example.test/", "HTTPS://example.test/", "", " https://example.test/", "javascript:x"})
    EXPECT_EQ(failed("auth_open_external", {{"url", url}}), "仅支持 https 链接") << url;
  EXPECT_EQ(failed("auth_open_external", {{"url", "https://example.test/a b"}}).rfind("打开浏览器失败: ", 0), 0u);
  EXPECT_FALSE(fs::exists(seen));

  const std::string link = "https://example.test/x?a=1&b=$(id);c";
  EXPECT_EQ(call("auth_open_external", {{"url", link}}).json, "null");
  zembrik::testing::eventually([&] { return fs::exists(seen); }, std::chrono::seconds(10));
  EXPECT_EQ(read_all(seen), "1\n" + link + "\n");
}

// A whole session, with every log level on: the service's secrets reach
// neither app.log nor any file of the data directory.
TEST_F(AccountService, NoSecretInTheLogOrTheDataDirectory) {
  testing::ScopedEnv level("ZEMBRIK_LOG", "debug");
  open_log_sink();
  const Json signed_in = ok("auth_sso_login_password", {{"account", "ada"}, {"password", "pw-7Qx!"}});
  const std::string sid = signed_in.at("session_id");
  EXPECT_EQ(call("auth_save_token", {{"token", sid}}).json, "null");
  (void)ok("auth_sso_profile", {{"sid", sid}});
  (void)ok("auth_sso_web_handoff", {{"sid", sid}});
  (void)ok("sync_push", {{"token", sid}, {"blob", kBlob}});
  (void)ok("sync_pull", {{"token", sid}});
  const auto registered = account::devices_post("/register", {{"fingerprint", account::device_fingerprint()}, {"name", "pc"}},
                                                {{"X-Zembrik-Sid", sid}});
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_TRUE(account::save_device_credential(registered.value().at("device_token").get<std::string>()) ||
              account::load_device_credential().has_value());
  ASSERT_TRUE(account::update_device_identity([&](DeviceIdentity& identity) {
    identity.deviceId = registered.value().at("device_id");
  }));
  (void)failed("auth_sso_login_password", {{"account", "ada"}, {"password", "wrong"}});
  (void)ok("auth_sso_logout", {{"sid", sid}});
  (void)failed("auth_sso_web_handoff", {{"sid", sid}});

  const auto secrets = service_.secrets();
  ASSERT_GE(secrets.size(), 3u);
  const fs::path data = store::data_dir();
  ASSERT_TRUE(fs::exists(data / "app.log"));
  ASSERT_TRUE(fs::exists(data / "device-identity.json"));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = read_all(entry.path());
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    EXPECT_EQ(text.find("pw-7Qx!"), std::string::npos) << entry.path();
  }
  EXPECT_GE(files, 2u);
}

}  // namespace
}  // namespace corvix
