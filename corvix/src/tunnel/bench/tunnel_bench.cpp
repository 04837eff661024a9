// 256 MiB echoed through a relay tunnel (client → controller pump → loopback
// relay → agent pump → echo server and back), and 1,000 small round trips,
// against socat relaying the same bytes over the same path: client → socat →
// the same relay's plain TCP pairing → socat → echo server. Run under
// with-tunnel-relay.sh.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench_timing.h"
#include "tunnel_harness.h"

extern char** environ;

namespace {

using namespace corvix::tunnel;
using namespace corvix::tunnel::testing;
namespace bench = corvix::bench;

constexpr const char* kName = "tunnel";
constexpr std::size_t kBulk = 256u << 20;
constexpr std::size_t kSmall = 64;
constexpr int kRoundTrips = 1000;

// Sends `kBulk` bytes while reading the echo; false when it came back short or changed.
bool echo_bulk(Client& client) {
  std::string chunk(256 * 1024, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i % 251);
  bool sent = true;
  std::thread writer([&] {
    for (std::size_t done = 0; done < kBulk && sent; done += chunk.size()) sent = client.send(chunk);
  });
  // Received into one reused buffer: growing a string for every MiB kept the
  // reading thread busy copying, the same for both sides.
  std::vector<char> got(1 << 20);
  std::size_t received = 0;
  bool same = true;
  while (received < kBulk) {
    const std::size_t n = client.receive_some(got.data(), std::min(kBulk - received, got.size()), std::chrono::seconds(60));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; i += 4093) same &= got[i] == static_cast<char>((received + i) % chunk.size() % 251);
    received += n;
  }
  writer.join();
  return sent && same && received == kBulk;
}

// Milliseconds of each small round trip.
std::vector<double> round_trips(Client& client) {
  std::vector<double> times;
  const std::string message(kSmall, 'm');
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!client.send(message) || client.receive(kSmall, std::chrono::seconds(10)).size() != kSmall) return {};
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return times;
}

double p99(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[static_cast<std::size_t>(times.size() * 99 / 100)];
}

pid_t spawn_with_fd3(const std::vector<std::string>& args, int fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 3);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);  // nothing else of ours reaches socat
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) bench::fail(kName, "cannot start socat");
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The socat chain of one anchor connection, torn down with it.
class SocatPath {
 public:
  SocatPath(std::uint16_t relay_port, std::uint16_t echo_port, int round) {
    const std::string line = "PAIR tunnel-anchor-" + std::to_string(round) + "\n";
    host_ = relay_leg(relay_port, line);
    client_ = relay_leg(relay_port, line);
    port_ = corvix::testing::free_loopback_port();
    pids_.push_back(spawn_with_fd3({"/usr/bin/socat", "-b", "262144", "TCP:127.0.0.1:" + std::to_string(echo_port) + ",nodelay",
                                    "FD:3"}, host_));
    pids_.push_back(spawn_with_fd3({"/usr/bin/socat", "-b", "262144",
                                    "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,nodelay", "FD:3"},
                                   client_));
    ::close(host_);
    ::close(client_);
  }
  ~SocatPath() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // A client of the chain, once its listener takes connections.
  std::unique_ptr<Client> connect() {
    std::unique_ptr<Client> client;
    eventually([&] { return (client = std::make_unique<Client>(port_))->connected(); }, std::chrono::seconds(10));
    return client;
  }

 private:
  static int relay_leg(std::uint16_t port, const std::string& line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      bench::fail(kName, "cannot reach the relay");
    return fd;
  }
  int host_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::vector<pid_t> pids_;
};

}  // namespace

int main() {
  bench::give_up_after(kName, std::chrono::minutes(10));
  if (env("ZEMBRIK_TEST_RELAY_EVENTS").empty()) bench::fail(kName, "run under tests/fixtures/relay/with-tunnel-relay.sh");
  corvix::log::set_filter(*corvix::log::parse_filter("warn"));
  ::setenv("ZEMBRIK_SERVICE_URL", relay_service_url().c_str(), 1);
  const auto relay_tcp = static_cast<std::uint16_t>(std::stoi(env("ZEMBRIK_TEST_RELAY_TCP")));

  EchoServer echo;
  AgentRun agent("bench-device", Timing{}, PortPolicy({echo.port()}));
  if (!eventually([&] { return agent.ready(); }, std::chrono::seconds(20))) bench::fail(kName, "the agent did not connect");
  EventLog events;
  boost::asio::thread_pool runtime{2};
  TunnelController controller(runtime.get_executor(), events.sink(), {});
  const auto port = controller.open({"sid", "ticket", "bench-device", echo.port(), std::nullopt});
  if (!port) bench::fail(kName, port.error());

  int round = 0;
  bool whole = true;
  auto ours = [&] {
    Client client(port.value());
    whole &= client.connected() && echo_bulk(client);
  };
  auto anchor = [&] {
    SocatPath path(relay_tcp, echo.port(), round++);
    const auto client = path.connect();
    whole &= client && echo_bulk(*client);
  };
  const auto figures = bench::compare(ours, anchor, 3, 1, bench::no_settling);
  if (!whole) bench::fail(kName, "an echo came back short or changed");

  Client small(port.value());
  const auto ours_trips = round_trips(small);
  SocatPath path(relay_tcp, echo.port(), round++);
  const auto anchor_client = path.connect();
  const auto anchor_trips = anchor_client ? round_trips(*anchor_client) : std::vector<double>{};
  if (ours_trips.empty() || anchor_trips.empty()) bench::fail(kName, "a small round trip failed");

  const double mib = static_cast<double>(kBulk) / (1 << 20);
  std::printf("tunnel %.0f MiB/s, socat %.0f MiB/s (256 MiB echoed through the loopback relay)\n",
              mib * 1000 / figures.ours_ms, mib * 1000 / figures.anchor_ms);
  std::printf("small messages (%d round trips of %zu bytes): p99 ours %.3f ms, anchor %.3f ms\n", kRoundTrips, kSmall,
              p99(ours_trips), p99(anchor_trips));
  bench::report(kName, figures);
  std::fflush(stdout);
  std::_Exit(0);
}
