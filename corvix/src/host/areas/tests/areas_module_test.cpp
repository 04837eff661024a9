// The areas module: `corvix --serve` is ready before the large libraries are
// loaded, loads them at the first call that needs them, and answers for them
// with an error when the module is missing. The program's entries for the
// module's commands run as the module's own do.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "command_tables/all_commands.h"
#include "scoped_env.h"
#include "tests/support/build_path.h"

namespace {

using namespace std::chrono_literals;
using corvix::testing::ChildProcess;
using corvix::testing::ScopedEnv;
using corvix::testing::TempFolder;

// The libraries only the areas module needs.
const std::vector<std::string> kOnDemandLibraries = {"corvix-areas.so", "libssh.so", "libcrypto.so", "libssl.so",
                                                     "libicuuc.so",     "libxcb.so"};

// Those of them that the process has mapped, in the order above.
std::vector<std::string> mapped_on_demand(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
  const std::string maps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> found;
  for (const auto& library : kOnDemandLibraries)
    if (maps.find("/" + library) != std::string::npos) found.push_back(library);
  return found;
}

struct Reply {
  int status = 0;
  std::string body;
};

// One POST over a connection of its own, every step within a few seconds.
Reply post(std::uint16_t port, const std::string& token, const std::string& command) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Reply reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request = "POST /__ipc/" + command + " HTTP/1.1\r\nHost: " + host + "\r\nx-corvix-token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    std::string response;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; response.size() < (1u << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, static_cast<std::size_t>(n));
    }
    std::smatch status;
    if (std::regex_search(response, status, std::regex("^HTTP/1\\.1 ([0-9]{3})"))) reply.status = std::stoi(status[1]);
    if (const auto body = response.find("\r\n\r\n"); body != std::string::npos) reply.body = response.substr(body + 4);
  }
  ::close(fd);
  return reply;
}

// `corvix --serve` from `program`, with a home of its own.
class ServedProgram {
 public:
  explicit ServedProgram(const std::string& program) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      env_.set(name, (home_ / name).string());
    child_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"--serve", "--port", "0"},
                                            ChildProcess::Output::stderr_discarded);
    std::smatch match;
    std::regex ready("corvix: serving http://127\\.0\\.0\\.1:([0-9]+)/#token=([0-9a-f]{64})");
    ready_ = child_->wait_for(
        [&](const std::string& line) {
          if (!std::regex_match(line, match, ready)) return false;
          port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
          token_ = match[2];
          return true;
        },
        20s);
  }
  ~ServedProgram() {
    ::kill(static_cast<pid_t>(child_->pid()), SIGTERM);
    child_->wait_exit(10s);
  }

  bool ready() const { return ready_; }
  std::uint32_t pid() const { return child_->pid(); }
  Reply call(const std::string& command) const { return post(port_, token_, command); }

 private:
  TempFolder home_;
  ScopedEnv env_;
  std::unique_ptr<ChildProcess> child_;
  bool ready_ = false;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST(AreasModule, ReadyWithoutTheLargeLibrariesWhichTheFirstAreaCallLoads) {
  ServedProgram served(zembrik::testing::build_path(CORVIX_BINARY));
  ASSERT_TRUE(served.ready());
  EXPECT_EQ(mapped_on_demand(served.pid()), std::vector<std::string>{});

  const Reply version = served.call("app_version");
  EXPECT_EQ(version.status, 200) << version.body;
  const Reply hosts = served.call("ssh_config_hosts");
  EXPECT_EQ(hosts.status, 200) << hosts.body;
  EXPECT_EQ(hosts.body, "[]");
  EXPECT_EQ(mapped_on_demand(served.pid()), kOnDemandLibraries);
}

TEST(AreasModule, WithoutTheModuleItsCommandsFailAndTheOthersAnswer) {
  TempFolder lone;
  std::filesystem::copy_file(zembrik::testing::build_path(CORVIX_BINARY), lone / "corvix");
  ServedProgram served((lone / "corvix").string());
  ASSERT_TRUE(served.ready());

  EXPECT_EQ(served.call("app_version").status, 200);
  for (int call = 0; call < 2; ++call) {  // the failed load answers every later call too
    const Reply hosts = served.call("ssh_config_hosts");
    EXPECT_EQ(hosts.status, 500);
    EXPECT_NE(hosts.body.find("ssh_config_hosts: the areas module: cannot load "), std::string::npos) << hosts.body;
  }
}

// Both tables list the same commands, run the same way.
TEST(AreasModule, TheProgramsEntriesMatchTheAreasOwn) {
  const auto own = corvix::all_commands().commands();
  const auto program = corvix::program_commands().commands();
  ASSERT_EQ(program.size(), own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    const auto& a = own[i];
    const auto& b = program[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.kind, a.kind) << a.name;
    EXPECT_EQ(b.raw, a.raw) << a.name;
    EXPECT_EQ(b.options.ordered_by, a.options.ordered_by) << a.name;
    EXPECT_EQ(b.options.waits_on_peer, a.options.waits_on_peer) << a.name;
    EXPECT_EQ(b.options.ends_tab_calls, a.options.ends_tab_calls) << a.name;
    EXPECT_EQ(b.options.in_place, a.options.in_place) << a.name;
  }
}

}  // namespace
