#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "entry/tests/program_run.h"
#include "roles/desk_agent.h"
#include "roles/environment_trials.h"
#include "roles/token_input.h"
#include "tests/support/build_path.h"
#include "tests/support/reachable_copy.h"

namespace quenlo::roles {
namespace {

using namespace std::chrono_literals;

// A pipe holding `text`; its write end closed when `close_after` is set.
struct FilledPipe {
  int ends[2] = {-1, -1};
  FilledPipe(const std::string& text, bool close_after) {
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (close_after) {
      ::close(ends[1]);
      ends[1] = -1;
    }
  }
  ~FilledPipe() {
    for (const int fd : ends)
      if (fd >= 0) ::close(fd);
  }
};

TEST(OwnSessionTest, TheScopeDecidesThenTheServicesSessionId) {
  struct Case {
    std::string cgroup;
    std::string session_id;
    std::optional<std::uint32_t> session;
  };
  const std::vector<Case> cases{
      {"0::/user.slice/user-1000.slice/session-4.scope\n", "9", 4},
      {"1:name=systemd:/user.slice/session-12.scope\n0::/\n", "", 12},
      {"0::/system.slice/zembrik.service\n", "7", 7},  // started by the service: outside the scope
      {"0::/\n", "", std::nullopt},
      {"0::/user.slice/session-c2.scope\n", "c2", std::nullopt},  // not a decimal id
      {"0::/user.slice/session-3\n1:x:/a.scope\n", "", std::nullopt},  // the name runs across lines
      {"", "1234567890", std::nullopt},                                 // over nine digits
      {"", "-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(session_of(c.cgroup, c.session_id), c.session) << c.cgroup << " / " << c.session_id;
}

TEST(TokenInputTest, ReadsOneBoundedLineWithinItsTime) {
  struct Case {
    std::string text;
    bool closed;
    std::optional<std::string> token;
  };
  const std::vector<Case> cases{
      {"0123abcd\n", false, "0123abcd"},
      {"0123abcd\r\nrest\n", false, "0123abcd"},
      {"0123abcd", true, "0123abcd"},
      {"", true, ""},
      {"", false, std::nullopt},                             // nothing comes: the wait ends
      {std::string(300, 'a') + "\n", false, std::nullopt},  // longer than any token
  };
  for (const Case& c : cases) {
    FilledPipe pipe(c.text, c.closed);
    const auto read = read_token_line(pipe.ends[0], 300ms);
    ASSERT_EQ(read.ok(), c.token.has_value()) << c.text;
    if (c.token) {
      EXPECT_EQ(read.value(), *c.token);
    }
  }
}

TEST(TokenInputTest, DashReadsStandardInputAndALiteralIsMarkedVisible) {
  FilledPipe pipe("feedface\n", false);
  auto from_input = resolve_token("-", pipe.ends[0]);
  ASSERT_TRUE(from_input);
  EXPECT_EQ(from_input.value().value, "feedface");
  EXPECT_FALSE(from_input.value().from_command_line);
  auto literal = resolve_token("feedface", pipe.ends[0]);
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal.value().from_command_line);
  EXPECT_FALSE(resolve_token("", pipe.ends[0]).value().from_command_line);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EnvironmentTrialsTest, EnvplainRunsFourChildrenInOrder) {
  const auto run = testing::run_quenlo({"envplain"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("──── 普通进程（非服务）环境块对照 ────\n  [null] ")) << run.out;
  EXPECT_TRUE(run.out.ends_with("  [empty] 标记=<不存在> 共 0 项 | \n──── 普通进程对照结束 ────\n")) << run.out;
  const std::string log = file_text(std::filesystem::path(zembrik::testing::build_path(QUENLO_BINARY)).parent_path() /
                                    "_proto_service.log");
  const auto from = log.rfind("普通进程（非服务）环境块对照");
  ASSERT_NE(from, std::string::npos);
  const std::string tail = log.substr(from);
  const auto null_line = tail.find("  [null] 标记=<不存在> 共 ");
  const auto tiny_line = tail.find("  [tiny] 标记=handbuilt 共 2 项 | SystemRoot ZEMBRIK_PROTO_ENV\n");
  const auto self_line = tail.find("  [selfenv] 标记=<不存在> 共 ");
  const auto empty_line = tail.find("  [empty] 标记=<不存在> 共 0 项 | \n");
  ASSERT_NE(null_line, std::string::npos) << tail;
  ASSERT_NE(tiny_line, std::string::npos) << tail;
  ASSERT_NE(self_line, std::string::npos) << tail;
  ASSERT_NE(empty_line, std::string::npos) << tail;
  EXPECT_LT(null_line, tiny_line);
  EXPECT_LT(tiny_line, self_line);
  EXPECT_LT(self_line, empty_line);
}

// A child running as another user cannot write the service's log: its line
// reaches the log through the parent, once.
TEST(EnvironmentTrialsTest, AChildAsAnotherUserReportsThroughTheParent) {
  if (::geteuid() != 0) GTEST_SKIP() << "starts a child as nobody";
  const auto own_log = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "_proto_service.log";
  const platform::ChildIdentity nobody{65534, 65534, {}};
  std::string why;
  const std::filesystem::path built = zembrik::testing::build_path(QUENLO_BINARY);
  const auto reachable = zembrik::testing::ReachableCopy::make(built, nobody, why);
  if (!reachable) GTEST_SKIP() << why;
  const std::size_t before = file_text(own_log).size();
  for (const char* label : {"Uxtiny", "Wxtiny"}) {
    TrialChild child{label, trial_block("tiny"), std::nullopt};
    if (label[0] == 'U') child.identity = nobody;
    run_envdump_trial(label[0] == 'U' ? reachable->path() : built, child, [] { return false; });
  }
  const std::string added = file_text(own_log).substr(before);
  for (const char* label : {"Uxtiny", "Wxtiny"}) {
    const std::string line = std::string("  [") + label + "] 标记=handbuilt 共 2 项 | SystemRoot ZEMBRIK_PROTO_ENV\n";
    const auto at = added.find(line);
    ASSERT_NE(at, std::string::npos) << added;
    EXPECT_EQ(added.find(line, at + 1), std::string::npos) << "logged once: " << added;
  }
}

}  // namespace
}  // namespace quenlo::roles
