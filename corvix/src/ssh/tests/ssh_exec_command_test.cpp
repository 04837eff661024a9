// ssh_exec and ssh_batch_exec through the bridge against two SSH tabs on a
// loopback sshd: output and failures of one run, the order of a batch, and a tab without a session failing alone.
#include <gtest/gtest.h>

#include "sshd_peer.h"
#include "terminal_fixture.h"

namespace corvix::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string error_of(const bridge::Answer& answer) {
  if (answer.outcome == bridge::Outcome::ok) return "(ok) " + answer.json;
  return Json::parse(answer.json).get<std::string>();
}

class SshExecCommandTest : public TerminalTest {
 protected:
  static void SetUpTestSuite() { peer_ = new KeyedSshd(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    const Sshd& sshd = *peer_->server;
    ASSERT_GT(sshd.port, 0) << "sshd did not start";
    for (const std::string tab : {"a", "b"})
      ASSERT_EQ(create(tab, "ssh", Json{{"sshHost", "127.0.0.1"}, {"sshPort", sshd.port},
                                        {"sshUser", current_user()}, {"sshAuthMethod", "key"},
                                        {"sshPrivateKeyPath", peer_->key.string()},
                                        {"sshHostKeyFingerprint", sshd.fingerprint}})
                    .json,
                "true");
  }
  Json batch(Json tabs, const std::string& command, int concurrency) {
    const auto answer = call("ssh_batch_exec", Json{{"tabIds", tabs}, {"command", command}, {"maxConcurrency", concurrency}});
    EXPECT_EQ(answer.outcome, bridge::Outcome::ok) << answer.json;
    return Json::parse(answer.json);
  }

  static inline KeyedSshd* peer_ = nullptr;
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
  };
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

}  // namespace
}  // namespace corvix::testing
