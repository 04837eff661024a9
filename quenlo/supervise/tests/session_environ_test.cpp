#include "supervise/session_environ.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "nobody.h"
#include "platform/piped_child.h"
#include "roles/service_main.h"
#include "tests/support/temp_folder.h"

namespace quenlo::supervise {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

using testing::kNobody;
using testing::kNogroup;

TEST(SessionVariablesTest, TakesTheThreeNamesOnlyAndWholeEntriesOnly) {
  struct Case {
    std::string block;
    SessionVariables expected;
  };
  const std::vector<Case> cases{
      {"HOME=/h\0XAUTHORITY=/run/user/5/xauth\0DISPLAY=:1\0WAYLAND_DISPLAY=wayland-1\0"s,
       {"/run/user/5/xauth", ":1", "wayland-1"}},
      {"DISPLAY=:1\0DISPLAY=:2\0"s, {std::nullopt, ":1", std::nullopt}},      // the first counts
      {"DISPLAY=:1\0XAUTHORITY=/cut"s, {std::nullopt, ":1", std::nullopt}},   // cut off at the end
      {"XAUTHORITYX=/a\0MY_DISPLAY=:3\0XAUTHORITY\0"s, {}},                    // other names, no "="
      {"XAUTHORITY=\0"s, {"", std::nullopt, std::nullopt}},
      {""s, {}},
  };
  for (const Case& c : cases) {
    const SessionVariables found = session_variables(c.block);
    EXPECT_EQ(found.xauthority, c.expected.xauthority) << c.block;
    EXPECT_EQ(found.display, c.expected.display) << c.block;
    EXPECT_EQ(found.wayland_display, c.expected.wayland_display) << c.block;
  }
}

// A private folder of cookie files with the owners and modes a test asks for.
struct CookieFolder {
  zembrik::testing::TempFolder folder;
  fs::path path = folder.path();
  CookieFolder() { ::chmod(path.c_str(), 0755); }
  fs::path file(const std::string& name, uid_t owner, mode_t mode) const {
    const auto at = path / name;
    std::ofstream(at) << "cookie";
    EXPECT_EQ(::chown(at.c_str(), owner, kNogroup), 0);
    EXPECT_EQ(::chmod(at.c_str(), mode), 0);
    return at;
  }
};

TEST(CheckXauthorityTest, OnlyTheUsersOwnRegularFileThatNobodyElseWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  CookieFolder scratch;
  const auto good = scratch.file("good", kNobody, 0600);
  const auto readable = scratch.file("readable", kNobody, 0644);
  fs::create_symlink(good, scratch.path / "link");
  fs::create_directory(scratch.path / "folder");
  ASSERT_EQ(::chown((scratch.path / "folder").c_str(), kNobody, kNogroup), 0);
  struct Case {
    fs::path path;
    bool usable;
  };
  const std::vector<Case> cases{
      {good, true},
      {readable, true},
      {scratch.file("group-writable", kNobody, 0620), false},
      {scratch.file("world-writable", kNobody, 0602), false},
      {scratch.file("roots", 0, 0600), false},
      {scratch.path / "link", false},  // even to the user's own good file
      {scratch.path / "folder", false},
      {scratch.path / "missing", false},
      {"relative/xauth", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(check_xauthority(c.path, kNobody)), c.usable) << c.path;
}

// A stand-in session leader: `cat` with the given environment, as the given
// user, running until its input closes.
class Leader {
 public:
  Leader(std::vector<std::string> environment, std::optional<platform::ChildIdentity> identity) {
    auto started = platform::start_piped({"/bin/cat", {}, {}, false, std::move(environment), std::move(identity), "/", false});
    if (!started) throw std::runtime_error(started.error());
    process_ = std::move(started.value());
    // The environment file shows the new one only once the program runs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    while (fs::read_symlink("/proc/" + std::to_string(process_.pid) + "/exe", error) != "/usr/bin/cat" &&
           fs::read_symlink("/proc/" + std::to_string(process_.pid) + "/exe", error) != "/bin/cat" &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Leader() {
    process_.input.reset();
    if (!process_.child->wait(5s)) process_.child->kill();
    process_.child->wait(5s);
  }
  pid_t pid() const { return process_.pid; }

 private:
  platform::PipedProcess process_;
};

TEST(SessionDesktopTest, CompletesLogindsRecordFromTheLeadersEnvironment) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  CookieFolder scratch;
  const auto own = scratch.file("xauth", kNobody, 0600);
  const auto foreign = scratch.file("foreign", 0, 0600);
  const platform::ChildIdentity nobody{kNobody, kNogroup, {kNogroup}};
  const platform::ChildIdentity daemon_user{1, 1, {1}};
  struct Case {
    std::string name;
    std::vector<std::string> environment;
    std::optional<platform::ChildIdentity> leader_user;
    std::string logind_display;
    SessionDesktop expected;
    bool logged;
  };
  const std::vector<Case> cases{
      {"own authority, display from logind", {"XAUTHORITY=" + own.string(), "DISPLAY=:9", "PATH=/bin"}, nobody, ":5",
       {kNobody, "x11", ":5", "4", own.string(), ""}, false},
      {"display from the leader", {"DISPLAY=:9", "WAYLAND_DISPLAY=wayland-7"}, std::nullopt, "",
       {kNobody, "x11", ":9", "4", "", "wayland-7"}, false},
      {"foreign authority refused", {"XAUTHORITY=" + foreign.string()}, std::nullopt, ":5",
       {kNobody, "x11", ":5", "4", "", ""}, true},
      {"leader of another user ignored", {"XAUTHORITY=" + own.string(), "DISPLAY=:9"}, daemon_user, "",
       {kNobody, "x11", "", "4", "", ""}, true},
  };
  for (const Case& c : cases) {
    Leader leader(c.environment, c.leader_user);
    logind::SessionRecord record;
    record.id = "4";
    record.uid = kNobody;
    record.type = "x11";
    record.display = c.logind_display;
    record.leader = leader.pid();
    std::vector<std::string> log;
    const SessionDesktop desktop =
        roles::session_desktop(record, [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(desktop.uid, c.expected.uid) << c.name;
    EXPECT_EQ(desktop.display, c.expected.display) << c.name;
    EXPECT_EQ(desktop.id, c.expected.id) << c.name;
    EXPECT_EQ(desktop.xauthority, c.expected.xauthority) << c.name;
    EXPECT_EQ(desktop.wayland_display, c.expected.wayland_display) << c.name;
    EXPECT_EQ(!log.empty(), c.logged) << c.name;
  }
}

TEST(AgentEnvironmentTest, TheSessionsAuthorityOnlyWhenItPassesTheChecks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  CookieFolder scratch;
  const auto own = scratch.file("xauth", kNobody, 0600);
  const auto writable = scratch.file("writable", kNobody, 0666);
  const fs::path home = scratch.path / "home";
  fs::create_directory(home);
  const AgentUser user{kNobody, kNogroup, {kNogroup}, "nobody", home};
  const auto has = [](const std::vector<std::string>& environment, const std::string& pair) {
    return std::find(environment.begin(), environment.end(), pair) != environment.end();
  };
  const auto authority = [](const std::vector<std::string>& environment) {
    for (const auto& pair : environment)
      if (pair.starts_with("XAUTHORITY=")) return pair;
    return std::string();
  };
  const auto session = agent_environment(user, {kNobody, "x11", ":5", "4", own.string(), ""}, "/run/user/65534");
  EXPECT_TRUE(has(session, "XDG_SESSION_ID=4"));
  EXPECT_EQ(authority(session), "XAUTHORITY=" + own.string());
  EXPECT_EQ(authority(agent_environment(user, {kNobody, "x11", ":5", "4", writable.string(), ""}, "/r")), "");
  EXPECT_EQ(authority(agent_environment(user, {kNobody, "x11", ":5", "", "", ""}, "/r")), "");  // no ~/.Xauthority yet
  scratch.file("home/.Xauthority", kNobody, 0600);
  EXPECT_EQ(authority(agent_environment(user, {kNobody, "x11", ":5", "", "", ""}, "/r")),
            "XAUTHORITY=" + (home / ".Xauthority").string());
  const auto wayland = agent_environment(user, {kNobody, "wayland", "", "4", "", "wayland-3"}, "/r");
  EXPECT_TRUE(has(wayland, "WAYLAND_DISPLAY=wayland-3"));
  EXPECT_EQ(authority(wayland), "");
}

}  // namespace
}  // namespace quenlo::supervise
