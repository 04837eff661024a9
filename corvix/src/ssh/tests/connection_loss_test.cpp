// Connections whose server side is killed under them, against loopback
// sshds: a lost connection leaves alone the descriptors others have been given
// since, and several tabs reconnecting through one jump host at once, round
// after round of its sessions being killed, each get a sound connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/eventually.h"
#include "ssh/connection/jump_hosts.h"
#include "sshd_peer.h"

namespace corvix::ssh {
namespace {

using namespace std::chrono_literals;
using testing::current_user;
using testing::Sshd;
using zembrik::testing::eventually;

// Every process below `root` (its per-connection servers), by the parent ids in /proc.
std::vector<pid_t> server_descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (const pid_t child : children[pid]) {
      found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

void kill_server_sessions(const Sshd& server) {
  for (const pid_t pid : server_descendants(server.pid)) ::kill(pid, SIGKILL);
}

bool connection_lost(SshConnection& connection) {
  return !connection.with_session([](SessionDriver&) -> Status { return {}; });
}

// The first line a command channel sends, within the limit.
std::string loss_first_line(int fd, std::chrono::milliseconds limit = 30s) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + limit;
  char c = 0;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0 || c == '\n') return out;
    out += c;
  }
  return out;
}

// Whether the channel's local end reads its end within the limit.
bool channel_ends(int fd, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

class ConnectionLossTest : public ::testing::Test {
 protected:
  struct Peers {
    testing::TempFolder folder;
    std::filesystem::path key = folder / "id_ed25519";
    std::unique_ptr<Sshd> jump, target;
    Peers() {
      testing::keygen(key);
      std::filesystem::copy_file(key.string() + ".pub", folder / "authorized_keys");
      jump = std::make_unique<Sshd>(folder / "jump", folder / "authorized_keys");
      target = std::make_unique<Sshd>(folder / "target", folder / "authorized_keys");
    }
  };
  static void SetUpTestSuite() { peers_ = new Peers(); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(peers_->jump->port, 0) << "sshd did not start";
    ASSERT_GT(peers_->target->port, 0) << "sshd did not start";
  }

  AuthSettings key_sign_in(const std::string& label) const {
    return {current_user(), label, "key", std::nullopt, peers_->key.string(), std::nullopt};
  }

  // The target signed in through the jump host, or what failed.
  struct Tab {
    JumpedChain chain;
    std::unique_ptr<SshConnection> target;
  };
  Result<Tab> connect_through_jump() const {
    const Sshd& jump = *peers_->jump;
    const Sshd& target = *peers_->target;
    testing::NoQuestions prompter;
    const JumpSettings settings{"127.0.0.1", static_cast<std::uint16_t>(target.port), jump.fingerprint, 30s, nullptr};
    Tab tab;
    auto chain = connect_jump_hosts({{"127.0.0.1", current_user(), static_cast<std::uint16_t>(jump.port)}}, settings,
                                    [&](const SshHop&, const std::string& label) { return key_sign_in(label); },
                                    prompter);
    if (!chain) return chain.failure().with_context("jump host");
    tab.chain = std::move(chain.value());
    tab.target = std::make_unique<SshConnection>();
    const HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(target.port), current_user(), "target host",
                          target.fingerprint, false, 30s};
    if (const auto shaken = tab.target->handshake(hop, tab.chain.stream, "SSH jump host connection failed"); !shaken)
      return shaken.failure();
    tab.chain.stream.reset();
    if (const auto signed_in = sign_in(*tab.target, key_sign_in("target host"), prompter); !signed_in)
      return signed_in.failure().with_context("target");
    return tab;
  }

  static inline Peers* peers_ = nullptr;
};

// libssh closes the socket of a connection it has seen fail; the number is
// then free for the next descriptor anyone opens, and the lost connection's
// end must not close it again.
TEST_F(ConnectionLossTest, ALostConnectionLeavesTheDescriptorsOpenedSinceAlone) {
  auto connection = testing::signed_in(*peers_->jump, peers_->key);
  ASSERT_TRUE(connection);
  kill_server_sessions(*peers_->jump);
  ASSERT_TRUE(eventually([&] { return connection_lost(*connection); }, 30s));
  std::array<int, 16> opened{};
  for (std::size_t i = 0; i < opened.size(); i += 2) ASSERT_EQ(::pipe2(&opened[i], O_CLOEXEC), 0);
  connection.reset();
  for (const int fd : opened) {
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed by the lost connection";
    ::close(fd);
  }
}

// Three tabs behind one jump host: each round, once all are up, every session
// of the jump host is killed and each tab reconnects at once, beside the others.
TEST_F(ConnectionLossTest, TabsReconnectingThroughOneJumpHostAtOnceEachGetASoundConnection) {
  constexpr int kTabs = 3;
  constexpr int kRounds = 12;
  const auto give_up = std::chrono::steady_clock::now() + 25s;  // fewer rounds on a slow machine
  std::mutex mutex;
  std::condition_variable changed;
  int up = 0;
  int round = 0;
  bool done = false;
  std::vector<std::string> failures;

  const auto tab_loop = [&](int index) {
    for (int my_round = 0;; ++my_round) {
      {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 60s, [&] { return done || round == my_round; }) || done) return;
      }
      std::string failure;
      auto tab = connect_through_jump();
      std::optional<RemoteChannel> channel;
      if (!tab) {
        failure = tab.error();
      } else if (auto opened = tab.value().target->open_exec("echo up; exec cat"); !opened) {
        failure = opened.error();
      } else if (const std::string line = loss_first_line(opened.value().stream.get()); line != "up") {
        failure = "the command answered \"" + line + "\"";
      } else {
        channel = std::move(opened.value());
      }
      {
        std::lock_guard lock(mutex);
        if (!failure.empty())
          failures.push_back("tab " + std::to_string(index) + ", round " + std::to_string(my_round) + ": " + failure);
        ++up;
      }
      changed.notify_all();
      if (!failure.empty()) return;
      // The kill ends the tunnel, and with it the target's connection.
      if (!channel_ends(channel->stream.get(), 60s)) {
        std::lock_guard lock(mutex);
        failures.push_back("tab " + std::to_string(index) + ": the target outlived its jump host's session");
        return;
      }
    }
  };
  std::vector<std::thread> tabs;
  for (int i = 0; i < kTabs; ++i) tabs.emplace_back(tab_loop, i);
  int rounds = 0;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < give_up; ++rounds) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 90s, [&] { return up == kTabs; }) || !failures.empty()) break;
    up = 0;
    kill_server_sessions(*peers_->jump);
    ++round;
    lock.unlock();
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  for (auto& tab : tabs) tab.join();
  for (const auto& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GE(rounds, 3) << "too few rounds ran";
}

}  // namespace
}  // namespace corvix::ssh
