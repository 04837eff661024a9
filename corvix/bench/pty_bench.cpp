// pty: a bash tab prints a 200 MB file with `cat`, started and read through
// terminal_create and terminal_write on the headless host, counted at a
// WebSocket client of /__events until the command's finished mark arrives;
// against the same `cat` read from a bare forkpty loop. Once with session
// logging and recording off (the figure), once with both on. Every round of
// either side starts with nothing left to write back.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_timing.h"
#include "serve_client.h"
#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "host/serve/serve_host.h"
#include "state/credentials.h"
#include "tests/support/temp_folder.h"

namespace {

using corvix::bench::Bridge;
using corvix::bench::Events;

constexpr std::size_t kFileBytes = 200u << 20;
constexpr int kRounds = 5;

void make_file(const std::filesystem::path& path) {
  std::string line;
  for (int i = 0; i < 127; ++i) line += static_cast<char>('!' + i % 90);
  line += '\n';
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
}

constexpr int kAnchorLimitMs = 5 * 60 * 1000;

// The anchor: cat on a new pseudo terminal, read in 8192-byte blocks to the
// end, which must come within kAnchorLimitMs.
std::size_t bare_forkpty_cat(const std::string& file) {
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) corvix::bench::fail("pty", std::string("forkpty failed: ") + std::strerror(errno));
  char buffer[8192];
  std::size_t total = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnchorLimitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{master, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      corvix::bench::fail("pty", "the anchor's cat did not end in time");
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return total;
}

std::string tab_json(const std::string& id) {
  return R"({"tabId":")" + id + R"(","config":{"id":")" + id + R"(","name":"bench","shellType":"bash"},"cols":80,"rows":24})";
}

}  // namespace

int main() {
  corvix::bench::give_up_after("pty", std::chrono::minutes(20));
  const zembrik::testing::TempFolder scratch;
  const std::filesystem::path& home = scratch.path();
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  corvix::store::use_credential_store(nullptr);
  const std::string file = (home / "big.txt").string();
  make_file(file);

  corvix::bench::Figures off{};
  corvix::bench::Figures on{};
  {
    corvix::App app;
    corvix::bridge::Dispatcher dispatcher(app, corvix::all_commands());
    corvix::host::ServeHost host(app.events(), corvix::bridge::builtin_assets(),
                                 [&](corvix::bridge::Call call) { dispatcher.dispatch(std::move(call)); });
    if (const auto started = host.start(); !started) {
      std::fprintf(stderr, "pty: %s\n", started.error().c_str());
      return 1;
    }
    Bridge bridge("pty", host.port(), host.token());
    Events events("pty", host.port(), host.token());
    // The finished mark of the prompt integration.
    const std::string done = "]133;D;0\x07";

    bridge.call("session_log_set_settings", R"({"settings":{"enabled":false}})");
    bridge.call("session_rec_set_settings", R"({"settings":{"enabled":false}})");
    bridge.call("terminal_create", tab_json("plain"));
    bridge.call("session_log_set_settings", R"({"settings":{"enabled":true,"mode":"all","maxFileMb":4096}})");
    bridge.call("session_rec_set_settings", R"({"settings":{"enabled":true,"auto":true,"maxFileMb":4096}})");
    bridge.call("terminal_create", tab_json("captured"));
    const std::string command = "cat " + file + "\\r";
    auto through = [&](const std::string& tab) {
      return [&, tab] {
        bridge.call("terminal_write", R"({"tabId":")" + tab + R"(","data":")" + command + R"("})");
        events.until(done);
      };
    };
    auto anchor = [&] { bare_forkpty_cat(file); };
    // The log and recording of the rounds before are written back before
    // each round, so that no round waits on another's write-back.
    on = corvix::bench::compare(through("captured"), anchor, kRounds, 1, corvix::bench::written_back);
    off = corvix::bench::compare(through("plain"), anchor, kRounds, 1, corvix::bench::written_back);
    bridge.call("terminal_destroy", R"({"tabId":"plain"})");
    bridge.call("terminal_destroy", R"({"tabId":"captured"})");
    host.stop();
  }
  std::printf("200 MB through a bash tab, median of %d rounds; anchor %.0f MB/s\n", kRounds,
              200.0 / (off.anchor_ms / 1000.0));
  corvix::bench::report("pty with session log and recording on", on);
  corvix::bench::report("pty", off);
  return 0;
}
