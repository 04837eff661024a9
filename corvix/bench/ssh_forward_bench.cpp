// ssh-forward: 500 MB through the local forward of an SSH tab to a loopback
// sink, until the sink has counted every byte; against `ssh -N -L` to the
// same sink in the same run.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "ssh_tab_bench.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kBytes = 500ull << 20;
constexpr int kRounds = 3;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes one connection at a time, reads it to its end and answers the count
// as 8 bytes.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Sink() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    std::vector<char> buffer(1 << 20);
    while (!stopping_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 200) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      timeval limit{60, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      std::uint64_t count = 0;
      for (ssize_t n; (n = ::read(client, buffer.data(), buffer.size())) > 0;) count += static_cast<std::uint64_t>(n);
      (void)!::send(client, &count, sizeof(count), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Waits, at most 20 s, until something accepts connections on the port.
bool listening(std::uint16_t port) {
  for (int tries = 0; tries < 200; ++tries) {
    if (const int fd = connect_to(port); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The whole payload into the port, then the sink's count of it.
bool push_through(std::uint16_t port) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  static const std::vector<char> block(1 << 20, 'x');
  std::uint64_t sent = 0;
  while (sent < kBytes) {
    const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::uint64_t counted = 0;
  const bool ok = sent == kBytes && ::recv(fd, &counted, sizeof(counted), MSG_WAITALL) == sizeof(counted) &&
                  counted == kBytes;
  ::close(fd);
  return ok;
}

}  // namespace

int main() {
  corvix::bench::give_up_after("ssh-forward", std::chrono::minutes(20));
  corvix::bench::Figures figures{};
  {
    corvix::bench::SshTabBench bench("ssh-forward");
    Sink sink;
    const std::uint16_t ours_port = free_port();
    const std::uint16_t anchor_port = free_port();
    bench.create_tab("fwd", R"(,"sshPortForwards":[{"id":"f","type":"local","localPort":)" + std::to_string(ours_port) +
                                R"(,"remoteHost":"127.0.0.1","remotePort":)" + std::to_string(sink.port()) +
                                R"(,"enabled":true}])");
    auto anchor_child = bench.peer().start_ssh(
        {"-N", "-L", "127.0.0.1:" + std::to_string(anchor_port) + ":127.0.0.1:" + std::to_string(sink.port())}, {});
    if (!anchor_child) bench.fail("ssh -N -L did not start: " + anchor_child.error());
    if (!listening(ours_port)) bench.fail("the tab's forward does not listen");
    if (!listening(anchor_port)) bench.fail("ssh -N -L does not listen");
    auto ours = [&] {
      if (!push_through(ours_port)) bench.fail("the tab's forward lost bytes");
    };
    auto anchor = [&] {
      if (!push_through(anchor_port)) bench.fail("the ssh -N -L forward lost bytes");
    };
    figures = corvix::bench::compare(ours, anchor, kRounds, 1);
    anchor_child.value().child->kill();
    anchor_child.value().child->wait(5s);
    bench.destroy_tab("fwd");
  }
  std::printf("500 MB through a local forward to a loopback sink, median of %d rounds; anchor %.0f MB/s\n", kRounds,
              500.0 / (figures.anchor_ms / 1000.0));
  corvix::bench::report("ssh-forward", figures);
  return 0;
}
