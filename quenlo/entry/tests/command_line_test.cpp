#include "entry/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quenlo::entry {
namespace {

CommandLine parse(std::vector<std::string> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, TheFirstArgumentChoosesTheAction) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
  } cases[] = {
      {{}, Action::capture_probe},
      {{"unknown", "words"}, Action::capture_probe},
      {{"SINK"}, Action::capture_probe},
      {{"--service=1"}, Action::capture_probe},
      {{"--service", "sessions"}, Action::service},
      {{"sessions", "--service"}, Action::sessions},
      {{"hw", "info", "--agent"}, Action::hw},
      {{"rogue", "desk-host"}, Action::rogue},
      {{"svc-stop", "svc-start"}, Action::svc_stop},
      {{"var"}, Action::var},
      {{"vars"}, Action::capture_probe},
      {{"enc-why", "probe"}, Action::enc_why},
      {{"x", "hw"}, Action::capture_probe},
      {{"filedemo", "clipdemo"}, Action::filedemo},
      {{"", "--agent"}, Action::capture_probe},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.arguments).action, c.action) << ::testing::PrintToString(c.arguments);
}

// Whatever a value holds (a role's word, another option), it stays that
// option's value: it neither chooses the role nor sets another option.
TEST(CommandLine, RoleAndOptionWordsGivenAsValuesStayValues) {
  const std::vector<std::string> words = {"--service", "--agent", "desk-host", "sessions", "--room",
                                          "--relay",   "--token", "--secs",    "--ready-file", "info"};
  for (const auto& word : words) {
    for (const char* option : {"--relay", "--room", "--token"}) {
      std::vector<std::string> arguments = {"desk-host", "--relay", "r:1", "--room", "rm", "--token", "t"};
      const auto at = std::find(arguments.begin(), arguments.end(), std::string(option));
      *(at + 1) = word;
      arguments.insert(arguments.end(), {"--secs", "90"});
      const auto line = parse(arguments);
      ASSERT_EQ(line.action, Action::desk_host) << ::testing::PrintToString(arguments);
      const auto& host = line.desk_host;
      EXPECT_EQ(host.relay, std::string(option) == "--relay" ? word : "r:1") << ::testing::PrintToString(arguments);
      EXPECT_EQ(host.room, std::string(option) == "--room" ? word : "rm") << ::testing::PrintToString(arguments);
      EXPECT_EQ(host.token, std::string(option) == "--token" ? word : "t") << ::testing::PrintToString(arguments);
      EXPECT_EQ(host.session_seconds, 90u) << ::testing::PrintToString(arguments);
    }
    const auto agent = parse({"--agent", "3", "--token", word, "--hang", "5"});
    ASSERT_EQ(agent.action, Action::agent) << word;
    EXPECT_EQ(agent.agent.token, word);
    EXPECT_EQ(agent.agent.hang_seconds, 5u) << word;
  }
  // A value that names an option is not read as that option.
  const auto shifted = parse({"desk-host", "--relay", "--room", "x", "--token", "t"});
  EXPECT_EQ(shifted.desk_host.relay, "--room");
  EXPECT_EQ(shifted.desk_host.room, "");
  const auto first = parse({"desk-host", "--room", "a", "--room", "b"});
  EXPECT_EQ(first.desk_host.room, "a");
  EXPECT_EQ(parse({"svc-install", "--push", "--push", "--push", "x"}).push_target, "--push");
  EXPECT_DOUBLE_EQ(parse({"zc", "fault", "secs", "secs", "2"}).diagnostic.seconds, 2.0);
  EXPECT_FALSE(parse({"selfheal", "secs", "keepempty"}).diagnostic.keep_empty);
}

TEST(CommandLine, DeskAgentOptions) {
  const struct {
    std::vector<std::string> arguments;
    std::uint32_t session;
    std::uint64_t hang, freeze;
    std::string token;
  } cases[] = {
      {{"--agent"}, roles::kNoSession, 0, 0, ""},
      {{"--agent", "--token", "secret"}, roles::kNoSession, 0, 0, "secret"},
      {{"--agent", "3", "--token"}, 3, 0, 0, ""},
      {{"--agent", "+4", "--hang", "10", "--freeze", "x"}, 4, 10, 0, ""},
      {{"--agent", "4294967295"}, roles::kNoSession, 0, 0, ""},
      {{"--agent", "4294967296"}, roles::kNoSession, 0, 0, ""},
      {{"--agent", "4294967294"}, 4294967294u, 0, 0, ""},
      {{"--agent", "-1", "--hang", "18446744073709551615"}, roles::kNoSession, 18446744073709551615u, 0, ""},
      {{"--agent", "1", "--hang", "18446744073709551616", "--freeze", "+"}, 1, 0, 0, ""},
      {{"--agent", "2", "--token", "a", "--token", "b"}, 2, 0, 0, "a"},
      {{"--agent", "2", "--token", "--hang", "--hang", "5"}, 2, 5, 0, "--hang"},
      {{"--agent", "--hang", "7"}, roles::kNoSession, 7, 0, ""},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.arguments);
    ASSERT_EQ(line.action, Action::agent);
    EXPECT_EQ(line.agent.session, c.session) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.agent.hang_seconds, c.hang) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.agent.freeze_seconds, c.freeze) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.agent.token, c.token) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, DeskHostArguments) {
  const std::vector<std::string> base = {"desk-host", "--relay", "r:1", "--room", "rm", "--token", "t"};
  const struct {
    std::vector<std::string> extra;
    std::uint64_t seconds;
    std::optional<std::string> ready;
    std::uint32_t cap;
  } cases[] = {
      {{}, 3600, {}, 0},
      {{"--secs", "ninety"}, 3600, {}, 0},
      {{"--secs", "+90"}, 90, {}, 0},
      {{"--secs", "1e3"}, 3600, {}, 0},
      {{"--qcap", "2"}, 3600, {}, 2},
      {{"--qcap", "two"}, 3600, {}, 0},
      {{"--qcap", "4294967296"}, 3600, {}, 0},
      {{"--ready-file", "/tmp/ready"}, 3600, "/tmp/ready", 0},
      {{"--ready-file", ""}, 3600, {}, 0},
      {{"--ready-file"}, 3600, {}, 0},
  };
  for (const auto& c : cases) {
    auto arguments = base;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto line = parse(arguments);
    ASSERT_EQ(line.action, Action::desk_host);
    EXPECT_EQ(line.desk_host.relay, "r:1");
    EXPECT_EQ(line.desk_host.room, "rm");
    EXPECT_EQ(line.desk_host.token, "t");
    EXPECT_EQ(line.desk_host.session_seconds, c.seconds) << ::testing::PrintToString(c.extra);
    EXPECT_EQ(line.desk_host.ready_file, c.ready) << ::testing::PrintToString(c.extra);
    EXPECT_EQ(line.desk_host.quality_cap, c.cap) << ::testing::PrintToString(c.extra);
  }
}

TEST(CommandLine, LabelAndTokenWords) {
  EXPECT_EQ(parse({"--envdump"}).text, "?");
  EXPECT_EQ(parse({"--envdump", "before"}).text, "before");
  EXPECT_EQ(parse({"rogue"}).text, kRogueDummyToken);
  EXPECT_EQ(kRogueDummyToken.size(), 32u);
  EXPECT_EQ(parse({"rogue", "abc"}).text, "abc");
  EXPECT_EQ(parse({"svc-install", "--push"}).push_target, std::nullopt);
  EXPECT_EQ(parse({"svc-install", "--push", "127.0.0.1:1/r", "--push", "x"}).push_target, "127.0.0.1:1/r");
}

TEST(CommandLine, DemoArguments) {
  using Text = std::optional<std::string>;
  const struct {
    std::vector<std::string> arguments;
    std::string address, room;
    Text token, selftest;
  } cases[] = {
      {{"clipdemo", "127.0.0.1:9", "r", "--selftest=abc"}, "127.0.0.1:9", "r", {}, "abc"},
      {{"clipdemo", "127.0.0.1:9", "r", "tok"}, "127.0.0.1:9", "r", "tok", {}},
      {{"clipdemo", "a", "r", "--selftest="}, "a", "r", {}, ""},
      {{"clipdemo", "a", "r", "t", "--selftest=x", "--selftest=y"}, "a", "r", "t", "x"},
      {{"clipdemo"}, "", "", {}, {}},
      {{"filedemo", "a"}, "a", "", {}, {}},
      {{"filedemo", "a", "r", "--selftest=x"}, "a", "r", {}, {}},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.arguments);
    EXPECT_EQ(line.demo.address, c.address) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.demo.room, c.room) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.demo.token, c.token) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.demo.selftest, c.selftest) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, DiagnosticOptions) {
  const struct {
    std::vector<std::string> arguments;
    double seconds;
    std::uint64_t fault;
    bool keep_empty;
  } cases[] = {
      {{"rb", "secs"}, 6.0, 0, false},
      {{"rb", "secs", "abc"}, 6.0, 0, false},
      {{"zc", "secs", "2.5"}, 2.5, 0, false},
      {{"zc"}, 5.0, 0, false},
      {{"zc", "secs", "1e-1"}, 0.1, 0, false},
      {{"zc", "secs", "-3"}, -3.0, 0, false},
      {{"zc", "secs", ".5"}, 0.5, 0, false},
      {{"zc", "secs", "inf"}, 5.0, 0, false},
      {{"zc", "secs", "1e"}, 5.0, 0, false},
      {{"selfheal", "keepempty", "fault", "30"}, 15.0, 30, true},
      {{"selfheal", "fault", "-1", "secs", "3E1"}, 30.0, 0, false},
      {{"selfheal", "--secs", "4"}, 15.0, 0, false},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.arguments);
    EXPECT_DOUBLE_EQ(line.diagnostic.seconds, c.seconds) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.diagnostic.fault_period, c.fault) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.diagnostic.keep_empty, c.keep_empty) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace quenlo::entry
