// The wire format's rules in tables: field reading, control messages told by
// their "t", dial ports, error frames, query encoding, written forms; and the
// agent's back-off and port allow-list.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tunnel/agent.h"
#include "tunnel/byte_pump.h"
#include "tunnel/controller.h"
#include "tunnel/protocol.h"

namespace corvix::tunnel {
namespace {

using Kind = ControlMessage::Kind;

TEST(TunnelProtocol, JsonTextField) {
  struct Case {
    std::string json, key;
    std::optional<std::string> field;
  };
  const std::vector<Case> cases = {
      {R"({"t":"dial"})", "t", "dial"},
      {R"({"port":3389})", "port", "3389"},
      {R"({"a":true,"b":null})", "a", "true"},
      {R"({"a":true,"b":null})", "b", "null"},
      {R"({"o":{"x":1}})", "o", R"({"x":1})"},
      {R"(  {"t":"x"}  )", "t", "x"},
      {R"({"t":"x"} tail)", "t", std::nullopt},
      {R"(["t"])", "t", std::nullopt},
      {"not json", "t", std::nullopt},
      {R"({"u":1})", "t", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text_field(c.json, c.key), c.field) << c.json;
}

TEST(TunnelProtocol, ControlMessagesByTheirType) {
  struct Case {
    std::string text;
    Kind kind;
    DialRequest dial;
  };
  const std::vector<Case> cases = {
      {R"({"t":"hello"})", Kind::hello, {}},
      {R"({"t":"dial","conn":7,"port":"3390"})", Kind::dial, {"7", "127.0.0.1", 3390, {}}},
      {R"({"t":"dial","conn":"c1","host":"localhost","port":22})", Kind::dial, {"c1", "localhost", 22, {}}},
      {R"({"t":"dial","conn":"c"})", Kind::dial, {"c", "127.0.0.1", 3389, {}}},
      {R"({"t":"dial","conn":"c","port":"+22"})", Kind::dial, {"c", "127.0.0.1", 22, {}}},
      {R"({"t":"dial","conn":"c","port":"0"})", Kind::dial, {"c", "127.0.0.1", 0, {}}},
      // Only an absent port means 3389; one that is not a port is kept as it came.
      {R"({"t":"dial","conn":"c","port":""})", Kind::dial, {"c", "127.0.0.1", 0, ""}},
      {R"({"t":"dial","conn":"c","port":-1})", Kind::dial, {"c", "127.0.0.1", 0, "-1"}},
      {R"({"t":"dial","conn":"c","port":"-1"})", Kind::dial, {"c", "127.0.0.1", 0, "-1"}},
      {R"({"t":"dial","conn":"c","port":65536})", Kind::dial, {"c", "127.0.0.1", 0, "65536"}},
      {R"({"t":"dial","conn":"c","port":"abc"})", Kind::dial, {"c", "127.0.0.1", 0, "abc"}},
      {R"({"t":"dial","conn":"c","port":"22x"})", Kind::dial, {"c", "127.0.0.1", 0, "22x"}},
      {R"({"t":"dial","conn":"c","port":null})", Kind::dial, {"c", "127.0.0.1", 0, "null"}},
      {R"({"t":"dial"})", Kind::ignored, {}},  // no conn
      {R"({"t":"bootstrap","conn":"c"})", Kind::bootstrap, {}},
      // Only the value of "t" counts, never the word somewhere in the text.
      {R"({"t":"status","conn":"c","note":"dial"})", Kind::ignored, {}},
      {R"({"t":"x","note":"hello"})", Kind::ignored, {}},
      {R"({"t":"Dial","conn":"c"})", Kind::ignored, {}},
      {R"("hello")", Kind::ignored, {}},
      {R"({"t":"hello"} {)", Kind::ignored, {}},
  };
  for (const auto& c : cases) {
    const ControlMessage message = read_control_message(c.text);
    EXPECT_EQ(message.kind, c.kind) << c.text;
    if (c.kind == Kind::dial) {
      EXPECT_EQ(message.dial, c.dial) << c.text;
    }
  }
}

TEST(TunnelProtocol, ErrorFrames) {
  struct Case {
    std::string text;
    std::optional<RelayFailure> failure;
  };
  const std::vector<Case> cases = {
      {R"({"t":"error","code":"dial_failed","error":"no"})", RelayFailure{"dial_failed", "no"}},
      {R"({"t":"error"})", RelayFailure{"relay_failed", ""}},
      {R"({"t":"error","code":null,"error":5})", RelayFailure{"null", "5"}},
      {R"({"t":"info","code":"x"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error_frame(c.text), c.failure) << c.text;
}

TEST(TunnelProtocol, WrittenFormsAndPaths) {
  EXPECT_EQ(dial_failed_message("7", "连接失败"), R"({"conn":"7","error":"连接失败","t":"dial_failed"})");
  EXPECT_EQ(bootstrap_result_message("log \"x\"", true), R"({"log":"log \"x\"","ok":true,"t":"bootstrap_result"})");
  EXPECT_EQ(agent_data_path("a b/c"), "/tunnel/agent/data?conn=a%20b%2Fc");
  EXPECT_EQ(controller_path("dev-1_x.y~", 3389), "/tunnel/controller?device_id=dev%2D1%5Fx%2Ey%7E&port=3389");
  EXPECT_EQ(percent_encode("设"), "%E8%AE%BE");
  EXPECT_EQ(describe(TunnelError::io("x")), R"(Io("x"))");
  EXPECT_EQ(describe(TunnelError::relay("c", "m")), R"(Relay { code: "c", message: "m" })");
}

TEST(TunnelProtocol, ErrorFromBody) {
  EXPECT_EQ(tunnel_error_from_body(R"(HTTP 403: {"error":"ticket_invalid","error_description":"过期"})"),
            (std::pair<std::string, std::string>{"ticket_invalid", "过期"}));
  EXPECT_EQ(tunnel_error_from_body("连接失败: Connection refused"),
            (std::pair<std::string, std::string>{"transport_error", "连接失败: Connection refused"}));
}

TEST(TunnelAgent, BackoffAfterSessions) {
  struct Step {
    bool connected;
    std::uint64_t lasted;
    std::uint64_t delay;
    bool warn;
  };
  const std::vector<Step> steps = {
      {false, 0, 3, false},  {true, 2, 6, false},  {true, 29, 12, false}, {true, 1, 24, true},
      {true, 1, 30, false},  {true, 1, 30, false}, {true, 30, 3, false},  {true, 1, 6, false},
      {false, 0, 3, false},  {true, 1, 6, false},  {true, 1, 12, false},  {true, 1, 24, true},
  };
  Backoff backoff;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(backoff.after_session(steps[i].connected, steps[i].lasted), steps[i].warn) << i;
    EXPECT_EQ(backoff.delay, steps[i].delay) << i;
  }
}

TEST(TunnelAgent, BackoffWhileTheCredentialIsRefused) {
  Backoff backoff;
  const std::vector<std::pair<std::uint64_t, bool>> refusals = {{6, true}, {12, false}, {24, false}, {30, false}, {30, false}};
  for (const auto& [delay, logged] : refusals) {
    EXPECT_EQ(backoff.after_refusal(), logged) << delay;
    EXPECT_EQ(backoff.delay, delay);
  }
  EXPECT_FALSE(backoff.after_session(true, 40));
  EXPECT_EQ(backoff.delay, 3u) << "a session that held starts over";
  EXPECT_TRUE(backoff.after_refusal()) << "a new row of refusals is logged again";
}

TEST(TunnelAgent, PortAllowList) {
  const PortPolicy none;
  EXPECT_TRUE(none.allows(3389));
  EXPECT_FALSE(none.allows(22));
  const PortPolicy some = PortPolicy::from_setting(" 22, 5900,x,0,65536,+80, 8080 ");
  for (const std::uint16_t port : std::initializer_list<std::uint16_t>{3389, 22, 5900, 8080})
    EXPECT_TRUE(some.allows(port)) << port;
  for (const std::uint16_t port : std::initializer_list<std::uint16_t>{0, 80, 443})
    EXPECT_FALSE(some.allows(port)) << port;
}

}  // namespace
}  // namespace corvix::tunnel
