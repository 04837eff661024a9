// What the transfer benchmarks share: children run with a time limit, and
// the loopback sshd of tests/peers (PEERS) in a fresh folder with a fresh
// key, stopped and removed on every way out of main.
#pragma once

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh_sign_in.h"
#include "tests/support/temp_folder.h"

namespace corvix::bench {

// The first `count` lines a program prints.
inline std::vector<std::string> lines_of(const std::string& program, std::vector<std::string> args,
                                         std::size_t count) {
  using namespace std::chrono_literals;
  testing::ChildProcess child(program, std::move(args), testing::ChildProcess::Output::stdout_only);
  std::vector<std::string> lines;
  child.wait_for([&](const std::string& line) {
    lines.push_back(line);
    return lines.size() == count;
  }, 120s);
  child.wait_exit(600s);
  return lines;
}

// A failed step is kept, not ended with exit(): the connection's thread must
// be joined and sshd stopped before the process's static state goes.
inline bool run_ok(const std::string& program, std::vector<std::string> args, std::optional<std::string>& failure) {
  using namespace std::chrono_literals;
  if (failure) return false;
  testing::ChildProcess child(program, std::move(args), testing::ChildProcess::Output::stderr_discarded);
  if (child.wait_exit(600s) == 0) return true;
  failure = program + " failed";
  return false;
}

// Stops sshd and removes the folder, on every way out of main. sshd removes
// its pid file as it ends, which would cut a removal short that ran meanwhile:
// its end is awaited first (at most 5 s), and a removal cut short is tried again.
struct Cleanup {
  zembrik::testing::TempFolder dir;
  pid_t sshd = 0;
  ~Cleanup() {
    using namespace std::chrono_literals;
    if (sshd > 0 && ::kill(sshd, SIGTERM) == 0) {
      const auto limit = std::chrono::steady_clock::now() + 5s;
      while (::kill(sshd, 0) == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    }
    for (int attempt = 0; attempt < 3 && std::filesystem::exists(dir.path()); ++attempt) {
      std::error_code ignored;
      std::filesystem::remove_all(dir.path(), ignored);
    }
  }
};

// The server with SFTP served by OpenSSH's sftp-server; `failure` says why it could not start.
class TransferPeer {
 public:
  TransferPeer() {
    const std::filesystem::path& dir = cleanup_.dir.path();
    if (!run_ok("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key().string()}, failure)) return;
    std::filesystem::create_directories(dir / "server");
    std::filesystem::copy_file(key().string() + ".pub", dir / "server" / "authorized_keys");
    ::setenv("SSHD_SFTP", "/usr/lib/openssh/sftp-server", 1);
    const auto started = lines_of(PEERS "/sshd.sh", {(dir / "server").string()}, 2);
    if (started.size() != 2) {
      failure = "sshd did not start";
      return;
    }
    port_ = started[0];
    cleanup_.sshd = std::stoi(started[1]);
    const auto user = lines_of("/usr/bin/id", {"-un"}, 1);
    const auto listed =
        lines_of("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (dir / "server" / "host_ed25519.pub").string()}, 1);
    if (user.empty() || listed.empty() || listed[0].find("SHA256:") == std::string::npos) {
      failure = "no user name or host key fingerprint";
      return;
    }
    user_ = user[0];
    fingerprint_ = listed[0].substr(listed[0].find("SHA256:"), 50);
  }

  std::optional<std::string> failure;
  const std::filesystem::path& dir() const { return cleanup_.dir.path(); }
  std::filesystem::path key() const { return cleanup_.dir / "id"; }
  const std::string& port() const { return port_; }
  Status sign_in(ssh::SshConnection& connection) const {
    return testing::sign_in(connection, {std::stoi(port_), fingerprint_, user_, std::nullopt, key()});
  }
  // The options of OpenSSH's clients for this server, before their own.
  std::vector<std::string> client_options() const {
    return {"-q", "-i", key().string(), "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes"};
  }

 private:
  Cleanup cleanup_;
  std::string port_, user_, fingerprint_;
};

}  // namespace corvix::bench
