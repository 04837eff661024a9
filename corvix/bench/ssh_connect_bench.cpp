// ssh-connect: sequential connects of an SSH tab with key sign-in to the
// loopback sshd, through terminal_create on the headless host until the tab's
// first output reaches a WebSocket client of /__events; against
// `ssh -o BatchMode=yes -p PORT host true` in the same run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "all_commands.h"
#include "bench_timing.h"
#include "bridge/dispatcher.h"
#include "host/serve/serve_host.h"
#include "serve_client.h"
#include "ssh_peer.h"
#include "state/credentials.h"

namespace {

constexpr int kRounds = 5;
constexpr int kConnectsPerRound = 4;  // 20 connects each side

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
  corvix::bench::Figures figures{};
  {
    corvix::bench::SshPeer peer(home / "sshd");
    if (!peer.running()) {
      std::fprintf(stderr, "ssh-connect: sshd did not start\n");
      return 1;
    }
    corvix::App app;
    corvix::bridge::Dispatcher dispatcher(app, corvix::all_commands());
    corvix::host::ServeHost host(app.events(), corvix::bridge::builtin_assets(),
                                 [&](corvix::bridge::Call call) { dispatcher.dispatch(std::move(call)); });
    if (const auto started = host.start(); !started) {
      std::fprintf(stderr, "ssh-connect: %s\n", started.error().c_str());
      return 1;
    }
    corvix::bench::Bridge bridge(host.port(), host.token());
    corvix::bench::Events events(host.port(), host.token());
    int n = 0;
    auto ours = [&] {
      const std::string id = "c" + std::to_string(n++);
      const std::string config = R"({"id":")" + id + R"(","name":"bench","shellType":"ssh","sshHost":"127.0.0.1","sshPort":)" +
                                 std::to_string(peer.port()) + R"(,"sshUser":")" + user_name() +
                                 R"(","sshAuthMethod":"key","sshPrivateKeyPath":")" + peer.key().string() +
                                 R"(","sshHostKeyFingerprint":")" + peer.fingerprint() + R"("})";
      const std::string answer =
          bridge.call("terminal_create", R"({"tabId":")" + id + R"(","config":)" + config + R"(,"cols":80,"rows":24})");
      if (answer != "true") {
        std::fprintf(stderr, "ssh-connect: %s\n", answer.c_str());
        std::exit(1);
      }
      for (;;) {
        const std::string_view event = events.next();
        if (event.find("terminal:output") != std::string_view::npos &&
            event.find("\"" + id + "\"") != std::string_view::npos)
          break;
      }
      bridge.call("terminal_destroy", R"({"tabId":")" + id + R"("})");
    };
    auto anchor = [&] {
      if (peer.ssh({"true"}) != 0) {
        std::fprintf(stderr, "ssh-connect: the ssh anchor failed\n");
        std::exit(1);
      }
    };
    figures = corvix::bench::compare(ours, anchor, kRounds, kConnectsPerRound);
    host.stop();
  }
  std::error_code ignored;  // the server removes its pid file as it goes
  std::filesystem::remove_all(home, ignored);
  std::printf("SSH connect with key sign-in to the first output, median of %d rounds of %d\n", kRounds,
              kConnectsPerRound);
  corvix::bench::report("ssh-connect", figures);
  return 0;
}
