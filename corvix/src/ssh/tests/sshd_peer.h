// A loopback OpenSSH server from tests/peers/sshd.sh, and the small tools
// its tests need: ssh-keygen, running a short command, signing in.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "scoped_env.h"
#include "ssh_sign_in.h"
#include "tests/support/build_path.h"

namespace corvix::testing {

using namespace std::chrono_literals;

// The output of a short command; its status must be 0.
inline std::string run(const std::string& program, std::vector<std::string> args) {
  ChildProcess child(program, std::move(args), ChildProcess::Output::with_stderr);
  std::string out;
  child.wait_for([&](const std::string& line) {
    out += line + "\n";
    return false;
  }, 60s);
  EXPECT_EQ(child.wait_exit(60s), 0) << program << ": " << out;
  return out;
}

inline void keygen(const std::filesystem::path& path, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-q", "-f", path.string()};
  if (std::find(extra.begin(), extra.end(), "-N") == extra.end()) extra.insert(extra.end(), {"-N", ""});
  if (std::find(extra.begin(), extra.end(), "-t") == extra.end()) extra.insert(extra.end(), {"-t", "ed25519"});
  args.insert(args.end(), extra.begin(), extra.end());
  run("/usr/bin/ssh-keygen", args);
}


// One sshd from tests/peers/sshd.sh with its own host key.
struct Sshd {
  std::filesystem::path dir;
  int port = 0;
  pid_t pid = 0;
  std::string fingerprint;  // "SHA256:…" of its host key
  std::string host_key;     // the public key line

  explicit Sshd(std::filesystem::path folder, const std::filesystem::path& authorized) : dir(std::move(folder)) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(authorized, dir / "authorized_keys");
    ChildProcess script(zembrik::testing::build_path(CORVIX_PEERS "/sshd.sh"), {dir.string()});
    std::vector<std::string> lines;
    script.wait_for([&](const std::string& line) {
      lines.push_back(line);
      return lines.size() == 2;
    }, 60s);  // a loaded machine starts sshd slowly
    script.wait_exit(10s);
    if (lines.size() != 2) return;
    port = std::stoi(lines[0]);
    pid = std::stoi(lines[1]);
    const std::string listed = run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (dir / "host_ed25519.pub").string()});
    fingerprint = listed.substr(listed.find("SHA256:"), 50);
    host_key = read_text(dir / "host_ed25519.pub");
    host_key = host_key.substr(0, host_key.rfind(' '));
  }
  ~Sshd() {
    if (pid > 0) ::kill(pid, SIGTERM);
  }
};

// One sshd that accepts a fresh key of the current user's, for a whole suite.
struct KeyedSshd {
  TempFolder folder;
  std::filesystem::path key = folder / "id_ed25519";
  std::unique_ptr<Sshd> server;

  KeyedSshd() {
    keygen(key);
    std::filesystem::copy_file(key.string() + ".pub", folder / "authorized_keys");
    server = std::make_unique<Sshd>(folder / "server", folder / "authorized_keys");
  }
};

inline std::string current_user() {
  const std::string out = run("/usr/bin/id", {"-un"});
  return out.substr(0, out.find('\n'));
}

// A connection to `server` signed in by `key` as the current user; none when
// either step fails.
inline std::unique_ptr<ssh::SshConnection> signed_in(const Sshd& server, const std::filesystem::path& key) {
  auto connection = std::make_unique<ssh::SshConnection>();
  if (!sign_in(*connection, {server.port, server.fingerprint, current_user(), std::nullopt, key})) return nullptr;
  return connection;
}

}  // namespace corvix::testing
