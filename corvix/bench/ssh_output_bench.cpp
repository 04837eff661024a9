// ssh-output: a 200 MB `cat` on the far side of an SSH tab, read through the
// headless host until its finished mark reaches a WebSocket client of
// /__events; against `ssh host cat file > /dev/null` in the same run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "all_commands.h"
#include "bench_timing.h"
#include "bridge/dispatcher.h"
#include "host/serve/serve_host.h"
#include "serve_client.h"
#include "ssh_peer.h"
#include "state/credentials.h"

namespace {

constexpr std::size_t kFileBytes = 200u << 20;
constexpr int kRounds = 3;

void make_file(const std::filesystem::path& path) {
  std::string line;
  for (int i = 0; i < 127; ++i) line += static_cast<char>('!' + i % 90);
  line += '\n';
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
}

std::string user_name() {
  const char* user = std::getenv("USER");
  if (user && *user) return user;
  return "root";
}

}  // namespace

int main() {
  char pattern[] = "/tmp/corvix-bench-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  corvix::store::use_credential_store(nullptr);
  const std::string file = (home / "big.txt").string();
  make_file(file);
  corvix::bench::Figures figures{};
  {
    corvix::bench::SshPeer peer(home / "sshd");
    if (!peer.running()) {
      std::fprintf(stderr, "ssh-output: sshd did not start\n");
      return 1;
    }
    corvix::App app;
    corvix::bridge::Dispatcher dispatcher(app, corvix::all_commands());
    corvix::host::ServeHost host(app.events(), corvix::bridge::builtin_assets(),
                                 [&](corvix::bridge::Call call) { dispatcher.dispatch(std::move(call)); });
    if (const auto started = host.start(); !started) {
      std::fprintf(stderr, "ssh-output: %s\n", started.error().c_str());
      return 1;
    }
    corvix::bench::Bridge bridge(host.port(), host.token());
    corvix::bench::Events events(host.port(), host.token());
    bridge.call("session_log_set_settings", R"({"settings":{"enabled":false}})");
    bridge.call("session_rec_set_settings", R"({"settings":{"enabled":false}})");
    const std::string config = R"({"id":"out","name":"bench","shellType":"ssh","sshHost":"127.0.0.1","sshPort":)" +
                               std::to_string(peer.port()) + R"(,"sshUser":")" + user_name() +
                               R"(","sshAuthMethod":"key","sshPrivateKeyPath":")" + peer.key().string() +
                               R"(","sshHostKeyFingerprint":")" + peer.fingerprint() + R"("})";
    if (const std::string answer = bridge.call("terminal_create", R"({"tabId":"out","config":)" + config + "}");
        answer != "true") {
      std::fprintf(stderr, "ssh-output: %s\n", answer.c_str());
      return 1;
    }
    // The typed line echoes "DONE MARK"; only the printf's output joins them.
    const std::string command = "cat " + file + "; printf '%s-%s\\\\n' DONE MARK\\r";
    auto ours = [&] {
      bridge.call("terminal_write", R"({"tabId":"out","data":")" + command + R"("})");
      events.until("DONE-MARK");
    };
    auto anchor = [&] {
      if (peer.ssh({"cat", file}) != 0) {
        std::fprintf(stderr, "ssh-output: the ssh anchor failed\n");
        std::exit(1);
      }
    };
    figures = corvix::bench::compare(ours, anchor, kRounds, 1);
    bridge.call("terminal_destroy", R"({"tabId":"out"})");
    host.stop();
  }
  std::error_code ignored;  // the server removes its pid file as it goes
  std::filesystem::remove_all(home, ignored);
  std::printf("200 MB through an SSH tab, median of %d rounds; anchor %.0f MB/s\n", kRounds,
              200.0 / (figures.anchor_ms / 1000.0));
  corvix::bench::report("ssh-output", figures);
  return 0;
}
