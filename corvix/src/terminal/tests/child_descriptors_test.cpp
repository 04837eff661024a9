// What a terminal's programs inherit while the headless host serves: their
// terminal as 0-2 and nothing else, so none of them can accept on the host's
// socket, read its connections or keep its port; the host's own sockets are
// close-on-exec for children started any other way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/assets.h"
#include "host/serve/serve_host.h"
#include "platform/files.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;

// Lists the descriptors it holds beyond 0-2 and tries to accept on each.
constexpr std::string_view kProbe = R"(import os, socket
held = []
for name in os.listdir("/proc/self/fd"):
    fd = int(name)
    if fd < 3:
        continue
    try:
        target = os.readlink("/proc/self/fd/" + name)
    except OSError:
        continue  # the listing's own, closed by now
    held.append(name + "=" + target)
    try:
        probe = socket.socket(fileno=fd)
        probe.setblocking(False)
        probe.accept()
        held.append("accepted")
    except BlockingIOError:
        held.append("listening")
    except OSError:
        pass
print("inherited:", " ".join(held) or "nothing")
)";

class ChildDescriptorsTest : public testing::TerminalTest {
 protected:
  ~ChildDescriptorsTest() override {
    if (client_ >= 0) ::close(client_);
  }

  // A request answered over a connection that stays open, so the host holds it.
  void hold_a_connection() {
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(host_.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_.port()) + "\r\n\r\n";
    ASSERT_EQ(::send(client_, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    pollfd ready{client_, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    char answer[64];
    ASSERT_GT(::recv(client_, answer, sizeof answer, 0), 0);
  }

  host::ServeHost host_{app_.events(), bridge::builtin_assets(),
                        [this](bridge::Call call) { dispatcher_.dispatch(std::move(call)); }};
  int client_ = -1;
};

TEST_F(ChildDescriptorsTest, AShellSeesOnlyItsTerminalWhileTheHostServes) {
  ASSERT_TRUE(host_.start());
  ASSERT_NO_FATAL_FAILURE(hold_a_connection());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (!std::filesystem::read_symlink(entry.path(), ignored).string().starts_with("socket:")) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd << " is not close-on-exec";
  }

  const auto probe = tmp_ / "probe.py";
  ASSERT_TRUE(platform::write_file_atomic(probe, std::string(kProbe)));
  ASSERT_EQ(create("t", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("t", "\x1b]133;B\x07"));
  write("t", "/usr/bin/python3 " + probe.string() + "\r");
  std::string line;
  ASSERT_TRUE(events_.wait([&] {
    const std::string out = events_.output("t");
    const auto start = out.find("inherited:");
    const auto end = out.find("\r\n", start);
    if (start == std::string::npos || end == std::string::npos) return false;
    line = out.substr(start, end - start);
    return true;
  })) << events_.output("t");
  EXPECT_EQ(line, "inherited: nothing");
}

}  // namespace
}  // namespace corvix
