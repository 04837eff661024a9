// ssh_exec and ssh_batch_exec through the bridge against two SSH tabs on a
// loopback sshd: output and failures of one run, the order and concurrency of
// a batch, and a tab without a session or with a dead connection failing alone.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>

#include "keyed_sshd_test.h"
#include "loopback_servers.h"

namespace corvix::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string error_of(const bridge::Answer& answer) {
  if (answer.outcome == bridge::Outcome::ok) return "(ok) " + answer.json;
  return Json::parse(answer.json).get<std::string>();
}

// Relays each client to 127.0.0.1:`port` until `cut` turns true, then drops both ends.
LoopbackServer cuttable_relay(int port, const std::atomic<bool>& cut) {
  return LoopbackServer([port, &cut](int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      char buffer[65536];
      while (!cut) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, 100) <= 0) continue;
        const int from = (ends[0].revents ? client : server);
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0 || ::send(from == client ? server : client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
          break;
      }
    }
    ::close(server);
  });
}

class SshExecCommandTest : public KeyedSshdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KeyedSshdTest::SetUp());
    for (const std::string tab : {"a", "b"}) ASSERT_EQ(create(tab, "ssh", tab_config(peer_->server->port)).json, "true");
  }
  // A root shell here may take seconds to start on a loaded machine: a generous bound.
  Json batch(Json tabs, const std::string& command, int concurrency) {
    const auto answer = call_within(
        "ssh_batch_exec", Json{{"tabIds", tabs}, {"command", command}, {"maxConcurrency", concurrency}}, std::chrono::minutes(3));
    if (!answer) {
      ADD_FAILURE() << "ssh_batch_exec gave no answer";
      return Json::array();
    }
    EXPECT_EQ(answer->outcome, bridge::Outcome::ok) << answer->json;
    return Json::parse(answer->json);
  }
};

TEST_F(SshExecCommandTest, ExecAnswersOutputOrTheFailure) {
  struct Case {
    std::string tab, command, answer;
    std::string errors_end;  // the test server's own debug lines may come first in standard error
  };
  const std::vector<Case> cases{
      {"a", "echo out; echo err >&2", "(ok) \"out\\n\"", ""},
      {"a", "true", "(ok) \"\"", ""},
      {"a", "exit 2", "Remote command failed with exit status 2", ""},
      {"a", "printf ' denied \\n' >&2; exit 2", "Remote command failed with exit status 2: ", "denied"},
      {"b", "echo partial; kill -9 $$", "Remote command ended by signal KILL", ""},
      {"c", "true", "SSH session does not exist", ""},
      {"A", "true", "SSH session does not exist", ""},
      {"local", "true", "SSH session does not exist", ""},
      {"closed", "true", "SSH session does not exist", ""},
      {"a", std::string("echo cut\0; exit 3", 17), "Remote command contains a NUL byte", ""},
      // Bytes that are no UTF-8 become U+FFFD; a character split between two messages stays whole.
      {"a", "printf 'x\\377y'", "(ok) \"x\xEF\xBF\xBDy\"", ""},
      {"a", "printf '\\344\\270'; sleep 0.3; printf '\\255'", "(ok) \"\xE4\xB8\xAD\"", ""},
  };
  ASSERT_EQ(create("local", "bash").json, "true");
  ASSERT_EQ(create("closed", "ssh", tab_config(peer_->server->port)).json, "true");
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "closed"}}).json, "true");
  for (const auto& c : cases) {
    const std::string answer = error_of(call("ssh_exec", Json{{"tabId", c.tab}, {"command", c.command}}));
    EXPECT_TRUE(answer.starts_with(c.answer) && answer.ends_with(c.errors_end)) << c.command << ": " << answer;
  }
}

TEST_F(SshExecCommandTest, BatchRunsTogetherInGroupsAndFailsPerHost) {
  const Json together = batch({"a", "b"}, "echo done", 8);
  ASSERT_EQ(together.size(), 2u);
  for (const auto& item : together) {
    EXPECT_EQ(item.at("ok"), true) << item;
    EXPECT_EQ(item.at("stdout"), "done\n");
    EXPECT_EQ(item.at("exitCode"), 0);
    EXPECT_TRUE(item.at("error").is_null());
  }

  // A tab without a session fails alone and comes first in its group.
  const Json mixed = batch({"a", "gone", "b"}, "echo $((6*7)); exit 3", 8);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0], (Json{{"tabId", "gone"}, {"ok", false}, {"stdout", ""}, {"stderr", ""}, {"exitCode", nullptr},
                            {"error", "SSH session does not exist"}, {"durationMs", 0}}));
  for (int i : {1, 2}) {
    EXPECT_EQ(mixed[i].at("stdout"), "42\n");
    EXPECT_EQ(mixed[i].at("exitCode"), 3);
    EXPECT_EQ(mixed[i].at("ok"), false);
    EXPECT_TRUE(mixed[i].at("error").is_null());
  }
  EXPECT_EQ(mixed[1].at("tabId"), "a");
  EXPECT_EQ(mixed[2].at("tabId"), "b");

  const Json killed = batch({"a"}, "kill -9 $$", 8);
  EXPECT_EQ(killed[0].at("ok"), false);
  EXPECT_EQ(killed[0].at("error"), "Remote command ended by signal KILL");
  EXPECT_EQ(batch(Json::array(), "true", 8), Json::array());
}

// Runs of one group overlap: their durations add up to more than the batch
// took. Groups follow each other: the batch takes at least their sum. Items
// keep the request order. (Durations, not fixed bounds: a shell's start-up
// time here depends on the machine's load.)
TEST_F(SshExecCommandTest, BatchRunsOverlapWithinAGroupAndGroupsFollowEachOther) {
  struct Timed {
    std::int64_t elapsed_ms = 0;
    std::int64_t summed_ms = 0;
  };
  const auto timed = [&](Json tabs, int concurrency) {
    const auto start = Clock::now();
    const Json items = batch(tabs, "sleep 1; echo slept", concurrency);
    Timed t;
    t.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(items.size(), tabs.size());
    for (std::size_t i = 0; i < items.size() && i < tabs.size(); ++i) {
      EXPECT_EQ(items[i].at("tabId"), tabs[i]) << i;
      EXPECT_EQ(items[i].at("stdout"), "slept\n") << items[i];
      const auto duration = items[i].at("durationMs").get<std::int64_t>();
      EXPECT_GE(duration, 1000) << items[i];
      t.summed_ms += duration;
    }
    return t;
  };
  // Four at once, two on each connection.
  const Timed together = timed({"a", "b", "a", "b"}, 8);
  EXPECT_GE(together.summed_ms, together.elapsed_ms + 2000) << together.elapsed_ms;
  // One (0) and two at a time: the groups run one after another.
  const Timed single = timed({"a", "b"}, 0);
  EXPECT_GE(single.elapsed_ms, single.summed_ms);
  const Timed pairs = timed({"a", "b", "a"}, 2);
  EXPECT_GE(pairs.elapsed_ms, 2000);
}

TEST_F(SshExecCommandTest, AHostWhoseConnectionDiedFailsAlone) {
  std::atomic<bool> cut{false};
  const LoopbackServer relay = cuttable_relay(peer_->server->port, cut);
  ASSERT_EQ(create("far", "ssh", tab_config(relay.port())).json, "true");
  ASSERT_EQ(batch({"far"}, "echo reached", 8)[0].at("stdout"), "reached\n");
  cut = true;
  const auto start = Clock::now();
  const Json items = batch({"a", "far", "b"}, "sleep 1; echo slept", 8);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    const bool far = item.at("tabId") == "far";
    EXPECT_EQ(item.at("ok"), !far) << item;
    EXPECT_EQ(item.at("error").is_null(), !far) << item;
    EXPECT_EQ(item.at("stdout"), far ? "" : "slept\n") << item;
  }
  // Once the loss is known, a command is refused without a try.
  EXPECT_EQ(error_of(call("ssh_exec", Json{{"tabId", "far"}, {"command", "true"}})), "SSH connection is disconnected");
  call("terminal_destroy", Json{{"tabId", "far"}});
}

}  // namespace
}  // namespace corvix::testing
