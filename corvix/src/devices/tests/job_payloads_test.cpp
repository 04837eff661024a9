// The readers of the service's answers and job payloads, and the access-control
// forms: tables of what the service may send and what goes out.
#include <gtest/gtest.h>

#include "account/devices_client.h"
#include "devices/control_forms.h"
#include "devices/job_payloads.h"

namespace corvix::devices {
namespace {

TEST(HeartbeatInterval, FollowsOnlineSecsWithinItsBounds) {
  const struct {
    const char* answer;
    int seconds;
  } cases[] = {
      {R"({"online_secs":90})", 30},  {R"({"online_secs":30})", 15},  {R"({"online_secs":45})", 15},
      {R"({"online_secs":48})", 16},  {R"({"online_secs":600})", 120}, {R"({"online_secs":0})", 30},
      {R"({"online_secs":-9})", 30},  {R"({"online_secs":12.5})", 30}, {R"({"online_secs":90.0})", 30},
      {R"({"online_secs":"90"})", 30}, {R"({})", 30},                  {R"("ok")", 30},
  };
  for (const auto& c : cases) EXPECT_EQ(heartbeat_interval_secs(Json::parse(c.answer)), c.seconds) << c.answer;
}

TEST(AnswerFailure, AnObjectNamingAnErrorIsAFailure) {
  EXPECT_EQ(answer_failure(Json::parse(R"({"error":"device_credential_invalid","error_description":"gone"})")).value(),
            R"({"error":"device_credential_invalid","message":"gone"})");
  EXPECT_EQ(answer_failure(Json::parse(R"({"error":"x"})")).value(), R"({"error":"x","message":"x"})");
  for (const char* fine : {R"({"error":""})", R"({"error":null,"ok":true})", R"({"online_secs":5})", R"([])", R"("error")"})
    EXPECT_FALSE(answer_failure(Json::parse(fine))) << fine;
  EXPECT_TRUE(is_revoked_credential(R"({"error":"unauthorized","message":"m"})"));
  EXPECT_TRUE(is_revoked_credential(R"({"error":"device_credential_invalid","message":"m"})"));
  EXPECT_FALSE(is_revoked_credential(R"({"error":"transport_error","message":"unauthorized"})"));
  EXPECT_FALSE(is_revoked_credential("HTTP 401 Unauthorized: "));
}

TEST(DeskStartPayload, NeedsRelayRoomAndTicketInThatOrder) {
  const struct {
    const char* payload;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"relay":" localhost:7000 ","room":" r1 ","ticket":"t"})", ""},
      {R"({"room":"r","ticket":"t"})", "payload 缺 relay（中继地址）"},
      {R"({"relay":"h:1","room":"   "})", "payload 缺 room（房间名）"},
      {R"({"relay":"h:1","room":"r","ticket":7})", "payload 缺 ticket（房间票据）"},
  };
  for (const auto& c : cases) {
    const auto start = parse_desk_start_payload(c.payload);
    if (*c.error) {
      ASSERT_FALSE(start) << c.payload;
      EXPECT_EQ(start.error(), c.error);
    } else {
      ASSERT_TRUE(start) << start.error();
      EXPECT_EQ(start.value().relay, "localhost:7000");
      EXPECT_EQ(start.value().room, "r1");
    }
  }
  EXPECT_TRUE(parse_desk_start_payload("{not json").error().starts_with("payload 不是合法 JSON："));
  EXPECT_TRUE(parse_desk_start_payload("").error().starts_with("payload 不是合法 JSON："));
}

TEST(DeskStartPayload, QualityCapAndForceAreReadStrictly) {
  const struct {
    const char* qcap;
    int cap;  // 0: none
  } caps[] = {{"2", 2}, {R"(" 2 ")", 2}, {R"("+3")", 3}, {"4", 0}, {"0", 0}, {"-1", 0}, {"2.5", 0},
              {"2.0", 0}, {R"("two")", 0}, {R"("+")", 0}, {R"("99999999999999999999999")", 0}, {"true", 0}};
  for (const auto& c : caps) {
    const auto cap = parse_qcap(std::string(R"({"qcap":)") + c.qcap + "}");
    EXPECT_EQ(cap.value_or(0), static_cast<std::uint32_t>(c.cap)) << c.qcap;
  }
  const struct {
    const char* force;
    bool forced;
  } forces[] = {{R"("yes")", true}, {R"("1")", true}, {R"("true")", true}, {"true", true}, {"5", true}, {"-2", true},
                {R"("Yes")", false}, {R"("TRUE")", false}, {R"("on")", false}, {"0", false}, {"0.5", false},
                {"5.0", false}, {"null", false}, {"18446744073709551615", false}};
  for (const auto& c : forces)
    EXPECT_EQ(parse_force_flag(std::string(R"({"force":)") + c.force + "}"), c.forced) << c.force;
  EXPECT_FALSE(parse_force_flag("not json"));
}

TEST(DeskStartRelay, OnlyTheServiceHostInItsSecureForms) {
  const struct {
    const char* relay;
    bool accepted;
  } cases[] = {
      {"localhost:7000", true},          {"LOCALHOST.:7000", true},         {"wss://localhost", true},
      {"wss://localhost:443/relay", true}, {"https://localhost:8443", true}, {"ws://localhost:7000", false},
      {"http://localhost:7000", false},  {"localhost", false},              {"evil.test:7000", false},
      {"localhost.evil.test:7000", false}, {"wss://user@localhost", false}, {"wss://localhost:0", false},
      {"localhost:99999", false},        {"localhost:7000/x", false},       {"quic://localhost:7000", false},
      {"wss://:443", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_relay(c.relay, "localhost").ok(), c.accepted) << c.relay;
}

TEST(AssistRequestPayload, FillsTheEvent) {
  const auto event = parse_assist_request_payload(R"({"request_id":" r1 ","ttl":1000})");
  ASSERT_TRUE(event);
  EXPECT_EQ(record::to_text(event.value(), record::Style::compact),
            R"({"requestId":"r1","from":"有人","fromDev":"","ip":"","ttl":600})");
  const struct {
    const char* ttl;
    std::uint32_t seconds;
  } ttls[] = {{R"("30")", 60}, {"0", 0}, {"-5", 60}, {"12.5", 60}, {"30.0", 60}, {"45", 45}};
  for (const auto& c : ttls)
    EXPECT_EQ(parse_assist_request_payload(std::string(R"({"request_id":"r","ttl":)") + c.ttl + "}").value().ttl, c.seconds) << c.ttl;
  EXPECT_EQ(parse_assist_request_payload(R"({"request_id":"  "})").error(), "payload 缺 request_id");
  EXPECT_EQ(parse_assist_request_payload(R"({"request_id":"r","from":" Ada ","from_dev":"pc","ip":"10.0.0.2"})").value(),
            (AssistRequestEvent{"r", "Ada", "pc", "10.0.0.2", 60}));
}

TEST(ControlForms, AuthorizeChoosesAFixedModeWord) {
  const auto mode = [](const char* text) { return authorize_payload("d", "", "", text, "")[2].second; };
  EXPECT_EQ(mode(""), "password");
  EXPECT_EQ(mode("Owner"), "password");
  EXPECT_EQ(mode(" owner "), "owner");
  EXPECT_EQ(mode("\tsystem\n"), "system");
  EXPECT_EQ(authorize_payload("d", "", "", "owner", "bob").size(), 3u);
  EXPECT_EQ(authorize_payload("d", "", "", "system", "   ").size(), 3u);
  const net::HeaderList full = authorize_payload("d", "pw", " 123456 ", "system", " bob ");
  EXPECT_EQ(full, (net::HeaderList{{"device_id", "d"}, {"password", "pw"}, {"auth_mode", "system"}, {"win_user", "bob"},
                                   {"totp_code", "123456"}}));
  EXPECT_EQ(authorize_payload("d", "", " \t", "owner", "").size(), 3u);
  EXPECT_EQ(win_cred_payload("d", "", " u ", "", false, "system"),
            (net::HeaderList{{"device_id", "d"}, {"password", ""}, {"auth_mode", "password"}, {"win_user", " u "},
                             {"win_password", ""}, {"clear", "0"}}));
}

TEST(ControlForms, AccessLogsQueryIsEncoded) {
  const std::string twenty = "20";
  EXPECT_EQ(access_logs_path("", nullptr), "/access-logs");
  EXPECT_EQ(access_logs_path("", &twenty), "/access-logs?limit=20");
  EXPECT_EQ(access_logs_path("a&b c", &twenty), "/access-logs?device_id=a%26b%20c&limit=20");
  EXPECT_EQ(account::query_encode("a-b_c.d~/é"), "a%2Db%5Fc%2Ed%7E%2F%C3%A9");
}

}  // namespace
}  // namespace corvix::devices
