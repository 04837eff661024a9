// A real RDP logon through a tunnel: Debian's xfreerdp (+auth-only) connects to
// the controller's loopback port; the relay (with-relay.sh) joins it to the
// agent, which dials FreeRDP's shadow server (with-rdp-shadow.sh, network
// level authentication) on this machine.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>

#include "platform/piped_child.h"
#include "platform/pty.h"
#include "tunnel_harness.h"

namespace corvix::tunnel {
namespace {

using namespace testing;

// Appends what the child wrote on `fd` to `text`, without waiting for more;
// at the end of the stream `fd` becomes -1.
void drain(int& fd, std::string& text) {
  char buffer[4096];
  for (pollfd p{fd, POLLIN, 0}; fd >= 0 && ::poll(&p, 1, 0) > 0;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      fd = -1;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The exit code of `xfreerdp +auth-only` against 127.0.0.1:port, if it ends by the deadline.
std::optional<int> authenticate(std::uint16_t port, const std::string& password, std::string& said,
                                std::chrono::steady_clock::time_point deadline) {
  const auto home = std::filesystem::temp_directory_path() / ("tunnel-rdp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  platform::PipedCommand command;
  command.program = "/usr/bin/xfreerdp";
  // The password through standard input, read before connecting, never on the command line.
  command.arguments = {"+auth-only", "/v:127.0.0.1:" + std::to_string(port), "/u:alice", "/sec:nla", "/cert:ignore",
                       "/from-stdin:force"};
  command.environment = std::vector<std::string>{"HOME=" + home.string(), "DISPLAY=" + env("DISPLAY"),
                                                 "PATH=/usr/bin:/bin"};
  command.capture_output = true;
  auto started = platform::start_piped(command);
  if (!started) {
    said = started.error();
    return std::nullopt;
  }
  const std::string input = password + "\n";
  [[maybe_unused]] const auto written = ::write(started.value().input.get(), input.data(), input.size());
  started.value().input.reset();
  // Sleeps in poll until the client writes or ends its output: waking often
  // while it starts (as a reaping loop does) lets the scheduler keep its new
  // session's threads off both cores of a loaded two-core machine for tens
  // of seconds.
  auto& child = *started.value().child;
  pollfd streams[2] = {{started.value().output.get(), POLLIN, 0}, {started.value().errors.get(), POLLIN, 0}};
  std::optional<int> code;
  for (auto now = std::chrono::steady_clock::now(); !code && now < deadline; now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (streams[0].fd < 0 && streams[1].fd < 0) {
      code = child.wait(left);
      break;
    }
    ::poll(streams, 2, static_cast<int>(std::min<std::chrono::milliseconds>(left, 1s).count()));
    for (auto& stream : streams) drain(stream.fd, said);
    code = child.wait(0ms);
  }
  if (!code) child.kill();
  for (auto& stream : streams) drain(stream.fd, said);
  std::filesystem::remove_all(home);
  return code;
}

TEST(TunnelRdp, XfreerdpAuthenticatesThroughTheTunnel) {
  const std::string shadow = env("ZEMBRIK_RDP_SHADOW_PORT");
  ASSERT_FALSE(shadow.empty()) << "run under with-rdp-shadow.sh";
  ASSERT_FALSE(env("ZEMBRIK_TEST_RELAY_EVENTS").empty()) << "run under with-relay.sh";
  ::setenv("ZEMBRIK_SERVICE_URL", relay_service_url().c_str(), 1);
  const auto shadow_port = static_cast<std::uint16_t>(std::stoi(shadow));

  AgentRun agent("dev-rdp", Timing{}, PortPolicy({shadow_port}));
  ASSERT_TRUE(eventually([&] { return agent.ready(); }, 20s));
  EventLog events;
  boost::asio::thread_pool runtime{2};
  TunnelController controller(runtime.get_executor(), events.sink(), {});
  const auto port = controller.open({"sid-1", "ticket-1", "dev-rdp", shadow_port, std::nullopt});
  ASSERT_TRUE(port) << port.error();

  // Both logons share one limit: under load a new xfreerdp thread can wait
  // tens of seconds for a CPU before it connects, so one start may take far
  // longer than the other.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  std::string said;
  EXPECT_EQ(authenticate(port.value(), "Secret1", said, deadline), 0) << said;
  EXPECT_TRUE(events.wait_for(port.value(), "open"));
  // The wrong password fails through the same path.
  said.clear();
  const auto refused = authenticate(port.value(), "Wrong1", said, deadline);
  EXPECT_TRUE(refused && *refused != 0) << said;
  controller.close_all();
  runtime.join();
}

}  // namespace
}  // namespace corvix::tunnel
