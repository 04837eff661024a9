#include "service/service_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "entry/tests/program_run.h"
#include "platform/local_socket.h"
#include "service/agent_pipe_client.h"
#include "service/pipe_line.h"
#include "tests/support/build_path.h"
#include "tests/support/reachable_copy.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace quenlo::service {
namespace {

using namespace std::chrono_literals;

class Logged {
 public:
  void operator()(std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  bool contains(std::string_view part) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
  std::string all() const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& l : lines_) text += l + "\n";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

using zembrik::testing::eventually;

TEST(PipeLine, WordsMasksAndLongLines) {
  EXPECT_EQ(word_value("HELLO pid=1 token=abc token=x", "token="), "abc");
  EXPECT_EQ(word_value("HELLO pid=1", "token="), std::nullopt);
  EXPECT_EQ(word_value("STAT  prog=+12", "prog="), "+12");
  EXPECT_EQ(mask_token("PROBE pid=3 variant=0 token=secret"), "PROBE pid=3 variant=0 token=***");
  EXPECT_EQ(mask_token("HELLO token= token=b"), "HELLO token=*** token=***");

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  platform::UniqueFd ours(fds[0]);
  platform::UniqueFd theirs(fds[1]);
  const std::string text = "one\r\n\ntwo\n" + std::string(5000, 'x') + "\nlast";
  ASSERT_EQ(::send(theirs.get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  theirs.reset();
  LineReader reader(ours.get());
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    auto read = reader.read_line(std::chrono::steady_clock::now() + 5s);
    if (read.outcome != LineReader::Outcome::line) break;
    lines.push_back(read.text);
  }
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "two");
  EXPECT_EQ(lines[3].size(), 4097u);
  EXPECT_EQ(lines[4].size(), 903u);
  EXPECT_EQ(lines[5], "last");
}

class ServicePipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipe_.set_token(token_);
    pipe_.start();
  }

  std::filesystem::path socket(std::size_t variant) const {
    return folder_ / std::string(kPipeVariants[variant].socket_name);
  }

  // Connects, writes the lines and returns the service's first answer.
  std::string exchange(const std::vector<std::string>& lines, std::size_t variant = 0) {
    auto connected = platform::connect_local(socket(variant));
    if (!connected) return "connect failed: " + connected.error();
    for (const auto& line : lines) (void)write_line(connected.value().get(), line);
    LineReader reader(connected.value().get());
    auto read = reader.read_line(std::chrono::steady_clock::now() + 10s);
    return read.outcome == LineReader::Outcome::line ? read.text : "";
  }
  // Connects, writes the lines and waits until the service has counted them.
  void deliver(const std::vector<std::string>& lines, std::uint32_t counted) {
    const auto before = pipe_.heartbeat().count;
    auto connected = platform::connect_local(socket(0));
    ASSERT_TRUE(connected);
    for (const auto& line : lines) (void)write_line(connected.value().get(), line);
    EXPECT_TRUE(eventually([&] { return pipe_.heartbeat().count == before + counted; }, 10s)) << log_.all();
  }

  zembrik::testing::TempFolder temp_;
  std::filesystem::path folder_ = temp_.path() / "quenlo";
  std::string token_ = "0123456789abcdef0123456789abcdef";
  Logged log_;
  ServicePipe pipe_{folder_, {::getuid(), ::getpid()}, [this](std::string_view l) { log_(l); }};
};

TEST_F(ServicePipeTest, SocketsArePrivateToTheAgentsUser) {
  struct stat status {};
  ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  for (std::size_t variant = 0; variant < 2; ++variant) {
    ASSERT_EQ(::stat(socket(variant).c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::getuid());
  }
  EXPECT_TRUE(log_.contains("[无完整性标签] 管道已建：" + socket(0).string()));
  EXPECT_TRUE(log_.contains("[Medium 标签] 管道已建：" + socket(1).string()));
}

TEST_F(ServicePipeTest, TheFirstLineMustCarryTheToken) {
  deliver({"HELLO pid=1 session=2 token=" + token_, "STAT seq=1 prog=0"}, 2);
  deliver({"", "   ", "PROBE pid=1 variant=0 token=" + token_}, 1);
  const struct {
    std::vector<std::string> lines;
    bool refused;
  } cases[] = {
      {{"HELLO pid=1 session=2 token=wrong"}, true},
      {{"HELLO pid=1 session=2"}, true},
      {{"HELLO pid=1 session=2 token="}, true},
      {{"HELLO pid=1 session=2 token=" + token_ + "x"}, true},
      {{"HELLO token=wrong token=" + token_}, true},
  };
  for (const auto& c : cases) {
    const auto before = pipe_.heartbeat().count;
    const std::string answer = exchange(c.lines);
    EXPECT_EQ(answer, c.refused ? "DENY reason=bad_token" : "") << ::testing::PrintToString(c.lines);
    if (c.refused) {
      EXPECT_EQ(pipe_.heartbeat().count, before);
    }
  }
  EXPECT_TRUE(log_.contains("✗ 鉴权失败，拒收并断开：HELLO pid=1 session=2 token=***"));
  EXPECT_FALSE(log_.contains(token_));
  EXPECT_FALSE(log_.contains("token=wrong"));
}

TEST_F(ServicePipeTest, AnEmptyExpectedTokenRefusesEveryone) {
  pipe_.set_token("");
  EXPECT_EQ(exchange({"HELLO pid=1 session=2 token="}), "DENY reason=bad_token");
  EXPECT_EQ(pipe_.heartbeat().count, 0u);
}

TEST_F(ServicePipeTest, AnotherProcessOfTheSameUserIsRefused) {
  pipe_.set_expected_peer({::getuid(), ::getpid() + 100000});
  EXPECT_EQ(exchange({"HELLO pid=1 session=2 token=" + token_}), "DENY reason=bad_peer");
  EXPECT_EQ(pipe_.heartbeat().count, 0u);
  EXPECT_TRUE(log_.contains("✗ 对端不是拉起的 Agent（uid="));
}

TEST_F(ServicePipeTest, AgentConversationFromProbeToBye) {
  AgentSignals signals;
  signals.counters.frames = 5;
  signals.counters.lost = 2;
  AgentPipeClientConfig config{folder_, 7, static_cast<std::uint32_t>(::getpid()), token_, 20ms};
  Logged agent_log;
  std::thread client([&] { run_agent_pipe_client(config, signals, [&](std::string_view l) { agent_log(l); }); });

  EXPECT_TRUE(eventually([&] { return log_.contains("收到 #5：ACK keyframe") || log_.contains("：ACK keyframe"); }, 10s))
      << log_.all();
  const auto beat = pipe_.heartbeat();
  EXPECT_EQ(beat.active_variant, 0);
  EXPECT_GE(beat.count, 4u);
  EXPECT_EQ(beat.last_prog, 7u);
  EXPECT_TRUE(log_.contains("[无完整性标签] 收到 #1：PROBE pid=" + std::to_string(::getpid()) + " variant=0 token=***"));
  EXPECT_TRUE(log_.contains("[无完整性标签] 收到 #2：HELLO pid=" + std::to_string(::getpid()) + " session=7 token=***"));
  EXPECT_TRUE(log_.contains("[无完整性标签] 收到 #3：STAT seq=1 prog=7 frames=5 empty=0 timeouts=0 lost=2"));
  EXPECT_TRUE(log_.contains("[无完整性标签] 下发 KEYFRAME"));
  EXPECT_TRUE(log_.contains("[Medium 标签] 收到 #1：PROBE"));
  EXPECT_TRUE(agent_log.contains("IPC 采用 " + socket(0).string() + " 建立长连接"));
  EXPECT_TRUE(agent_log.contains("IPC 收到指令：KEYFRAME why=probe"));

  pipe_.send_stop();
  client.join();
  EXPECT_TRUE(signals.stop_requested.load());
  EXPECT_TRUE(log_.contains("已向 Agent 下发 STOP（复用长连接，变体 无完整性标签）"));
  EXPECT_TRUE(eventually([&] { return log_.contains("：BYE reason=stop"); }, 10s)) << log_.all();
  EXPECT_TRUE(eventually([&] { return pipe_.heartbeat().active_variant == -1; }, 10s));
  pipe_.send_stop();
  EXPECT_TRUE(log_.contains("没有已建立的长连接 → 跳过 STOP 通知"));
}

TEST_F(ServicePipeTest, ASilentClientNeitherLocksTheAgentOutNorStaysForever) {
  auto silent = platform::connect_local(socket(0));
  ASSERT_TRUE(silent);
  deliver({"HELLO pid=1 session=2 token=" + token_, "STAT seq=1 prog=+12"}, 2);
  EXPECT_EQ(pipe_.heartbeat().last_prog, 12u);
  EXPECT_TRUE(eventually([&] { return log_.contains("秒内没有收到第一行 → 断开"); }, 15s)) << log_.all();
}

TEST_F(ServicePipeTest, RoguePrintsItsVerdicts) {
  pipe_.set_expected_peer({::getuid(), std::nullopt});
  const std::string runtime = "XDG_RUNTIME_DIR=" + temp_.path().string();
  const auto run =
      testing::run_program({"/usr/bin/env", runtime, zembrik::testing::build_path(QUENLO_BINARY), "rogue"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("   使用的令牌：XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  变体 0 [无完整性标签]：连上了（说明 SDDL 允许连，鉴权才是唯一的门）\n     服务回：DENY "
                         "reason=bad_token\n     ✓ 被挡住了（收到 DENY）\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  变体 1 [Medium 标签]：连上了"), std::string::npos) << run.out;
  EXPECT_EQ(pipe_.heartbeat().count, 0u);

  // Another user cannot even reach the sockets.
  std::string why;
  const auto reachable = zembrik::testing::ReachableCopy::make(zembrik::testing::build_path(QUENLO_BINARY),
                                                               {65534, 65534, {}}, why);
  if (!reachable) GTEST_SKIP() << why;
  const auto nobody =
      testing::run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                            "/usr/bin/env", runtime, reachable->path().string(), "rogue"});
  EXPECT_EQ(nobody.exit_code, 0) << nobody.err;
  EXPECT_NE(nobody.out.find("  变体 0 [无完整性标签]：连不上 0x0000000d（服务没在跑也是这个结果）\n"), std::string::npos)
      << nobody.out;
  EXPECT_EQ(pipe_.heartbeat().count, 0u);
}

TEST(ServicePipeAbsent, RogueAgainstNoServiceReportsBothVariants) {
  zembrik::testing::TempFolder temp;
  const auto run = testing::run_program({"/usr/bin/env", "XDG_RUNTIME_DIR=" + temp.path().string(),
                                         zembrik::testing::build_path(QUENLO_BINARY), "rogue", "tok"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("  变体 0 [无完整性标签]：连不上 0x00000002（服务没在跑也是这个结果）\n  变体 1 [Medium 标签]：连不上 "
                         "0x00000002（服务没在跑也是这个结果）\n\n对照："),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace quenlo::service
