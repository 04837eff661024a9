// Command and subsystem channels of one connection against a loopback sshd:
// output, standard error and the exit status; a signal or a missing status is
// no success; input with EOF; many channels at once beside each other; the
// collected run of one command with its limits; a bulk channel's window and
// its bytes in order both ways.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "scoped_env.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/exec/exec_collect.h"
#include "signed_in_connection.h"

namespace corvix::ssh {
namespace {

using namespace std::chrono_literals;

// Everything the far end sends until its EOF, within a time limit.
std::string read_all(int fd, std::chrono::milliseconds limit = 30s) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[16384];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return out;
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  ADD_FAILURE() << "no EOF within the limit";
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    ASSERT_GT(::poll(&p, 1, 30000), 0);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

RemoteExit ending(RemoteChannel& channel) {
  EXPECT_EQ(channel.exit.wait_for(30s), std::future_status::ready);
  return channel.exit.get();
}

using RemoteChannelTest = testing::SignedInConnection;

TEST_F(RemoteChannelTest, CommandsEndWithTheirStatusOrWithoutOne) {
  struct Case {
    std::string command;
    std::string out;
    std::optional<int> status;
    std::string signal;
    std::string errors_end;  // the test server's own debug lines may come first
  };
  const std::vector<Case> cases{
      {"printf out; printf err >&2; exit 3", "out", 3, "", "err"},
      {"true", "", 0, "", ""},
      {"echo before; kill -9 $$", "before\n", std::nullopt, "KILL", ""},
      // Standard error past its limit is dropped, and does not hold up the output.
      {"head -c 300000 /dev/zero >&2; echo done", "done\n", 0, "", std::string(1000, '\0')},
  };
  for (const auto& c : cases) {
    auto channel = connection_.open_exec(c.command);
    ASSERT_TRUE(channel) << channel.error();
    EXPECT_EQ(read_all(channel.value().stream.get()), c.out) << c.command;
    const RemoteExit exit = ending(channel.value());
    EXPECT_EQ(exit.status, c.status) << c.command;
    EXPECT_EQ(exit.signal, c.signal) << c.command;
    EXPECT_TRUE(exit.errors.ends_with(c.errors_end)) << c.command << ": " << exit.errors.substr(0, 200);
    EXPECT_LE(exit.errors.size(), SshConnection::kErrorsLimit) << c.command;
  }
}

TEST_F(RemoteChannelTest, InputEndsWithEofAndManyChannelsRunTogether) {
  // 4 MiB through `sha256sum` on each of four channels at once.
  const std::string data(4 << 20, 'x');
  std::vector<RemoteChannel> channels;
  for (int i = 0; i < 4; ++i) {
    auto channel = connection_.open_exec("sha256sum");
    ASSERT_TRUE(channel) << channel.error();
    channels.push_back(std::move(channel.value()));
  }
  std::vector<std::thread> writers;
  for (auto& channel : channels)
    writers.emplace_back([&data, fd = channel.stream.get()] {
      write_all(fd, data);
      ::shutdown(fd, SHUT_WR);
    });
  const std::string expected = "baa7a6d36ffa957552df230235c2d51d735f28d49c58a5f3438a3a973a25a37d  -\n";
  for (auto& channel : channels) EXPECT_EQ(read_all(channel.stream.get()), expected);
  for (auto& writer : writers) writer.join();
  for (auto& channel : channels) EXPECT_EQ(ending(channel).status, 0);
}

// Once a channel carries a bulk download its window holds megabytes: with the
// reader paused the server goes on sending, so a reader that falls behind for
// a moment does not stall it. (libssh's own window, about 1.25 MB, let the
// command below write little more than 3 MB in all before it blocked.)
TEST_F(RemoteChannelTest, ABulkChannelKeepsMegabytesInFlightWhileItsReaderPauses) {
  char pattern[] = "/tmp/corvix-window-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  struct Removed {
    std::filesystem::path folder;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } const removed{pattern};
  const std::filesystem::path written = removed.folder / "written";
  auto channel = connection_.open_exec("head -c 3000000 /dev/zero; head -c 5000000 /dev/zero && touch " +
                                       written.string());
  ASSERT_TRUE(channel) << channel.error();
  const int fd = channel.value().stream.get();
  std::string head(3000000, '\1');
  std::size_t got = 0;
  const auto read_by = std::chrono::steady_clock::now() + 30s;
  while (got < head.size() && std::chrono::steady_clock::now() < read_by) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(got, head.size());
  // Nothing more is read until the command has written its last 5 MB.
  bool done = false;
  const auto written_by = std::chrono::steady_clock::now() + 20s;
  while (!done && std::chrono::steady_clock::now() < written_by) {
    done = std::filesystem::exists(written);
    if (!done) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(done) << "the command could not write 5 MB past a paused reader";
  EXPECT_EQ(read_all(fd).size(), 5000000u);
  EXPECT_EQ(ending(channel.value()).status, 0);
}

// Megabytes of bytes that never repeat in step with a buffer's size go out
// and come back through `cat` in order, while the reader keeps pausing so
// that both directions' buffers fill and are passed on in pieces.
TEST_F(RemoteChannelTest, BulkBytesComeBackInOrderBothWays) {
  std::string data(24 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  auto channel = connection_.open_exec("cat");
  ASSERT_TRUE(channel) << channel.error();
  const int fd = channel.value().stream.get();
  std::thread writer([&data, fd] {
    write_all(fd, data);
    ::shutdown(fd, SHUT_WR);
  });
  std::string back;
  const auto end = std::chrono::steady_clock::now() + 60s;
  std::vector<char> piece(100'003);
  for (int reads = 0; std::chrono::steady_clock::now() < end; ++reads) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n <= 0) break;
    back.append(piece.data(), static_cast<std::size_t>(n));
    if (reads % 16 == 0) std::this_thread::sleep_for(5ms);
  }
  writer.join();
  ASSERT_EQ(back.size(), data.size());
  EXPECT_TRUE(back == data) << "the bytes came back out of order";
  EXPECT_EQ(ending(channel.value()).status, 0);
}

TEST_F(RemoteChannelTest, SubsystemsOpenAndUnknownOnesAreRefused) {
  auto sftp = connection_.open_subsystem("sftp");
  ASSERT_TRUE(sftp) << sftp.error();
  // SSH_FXP_INIT version 3 is answered by SSH_FXP_VERSION.
  write_all(sftp.value().stream.get(), std::string("\0\0\0\5\1\0\0\0\3", 9));
  pollfd p{sftp.value().stream.get(), POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 10000), 0);
  char reply[5];
  ASSERT_EQ(::read(sftp.value().stream.get(), reply, sizeof reply), 5);
  EXPECT_EQ(reply[4], 2);

  auto unknown = connection_.open_subsystem("no-such-subsystem");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("Failed to request NO-SUCH-SUBSYSTEM subsystem: "), std::string::npos)
      << unknown.error();
}

TEST_F(RemoteChannelTest, ClosingTheLocalEndEndsTheCommand) {
  auto channel = connection_.open_exec("sleep 30");
  ASSERT_TRUE(channel);
  const auto started = std::chrono::steady_clock::now();
  channel.value().stream.reset();
  const RemoteExit exit = ending(channel.value());
  EXPECT_FALSE(exit.status && *exit.status == 0 && exit.signal.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(RemoteChannelTest, CollectedCommandsKeepTheirLimits) {
  const auto ran = ssh_exec_collect(connection_, "printf 'a\\377b'; printf ' no such file \\n' >&2; exit 2");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran.value().stdout_text, "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(ran.value().stderr_text.ends_with(" no such file \n"));
  EXPECT_EQ(ran.value().exit_status, 2);
  EXPECT_TRUE(ran.value().ended_normally());

  // Standard input is closed: a command that reads it ends at once.
  const auto timed = ssh_exec_timed(connection_, "cat; echo read-all");
  ASSERT_TRUE(timed.result);
  EXPECT_EQ(timed.result.value().stdout_text, "read-all\n");

  struct Case {
    std::string command;
    ExecLimits limits;
    std::string error;
  };
  const std::vector<Case> cases{
      {"sleep 20", {1 << 20, 1s}, "Remote command timed out after 1s"},
      {"head -c 5000 /dev/zero", {1000, 30s}, "Remote command output exceeds 1000 bytes"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto failed = ssh_exec_collect(connection_, c.command, c.limits);
    ASSERT_FALSE(failed) << c.command;
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.command;
  }
}

}  // namespace
}  // namespace corvix::ssh
