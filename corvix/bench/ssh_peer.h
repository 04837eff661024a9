// The loopback OpenSSH server of the SSH benchmarks (tests/peers/sshd.sh) with
// a fresh user key, and the OpenSSH client that the figures are held against.
#pragma once

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/piped_child.h"

namespace corvix::bench {

class SshPeer {
 public:
  explicit SshPeer(const std::filesystem::path& dir) : dir_(dir) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(dir);
    key_ = dir / "id_ed25519";
    run_quiet("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key_.string()});
    std::filesystem::copy_file(key_.string() + ".pub", dir / "authorized_keys");
    testing::ChildProcess script(CORVIX_PEERS "/sshd.sh", {dir.string()});
    std::vector<std::string> lines;
    script.wait_for([&](const std::string& line) {
      lines.push_back(line);
      return lines.size() == 2;
    }, 60s);  // a loaded machine starts sshd slowly
    script.wait_exit(10s);
    if (lines.size() != 2) return;
    port_ = std::stoi(lines[0]);
    pid_ = std::stoi(lines[1]);
    std::string host_key;
    std::getline(std::ifstream(dir / "host_ed25519.pub"), host_key);
    std::ofstream(dir / "known_hosts") << "[127.0.0.1]:" << port_ << " " << host_key << "\n";
    testing::ChildProcess listed("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (dir / "host_ed25519.pub").string()});
    listed.wait_for([&](const std::string& line) {
      fingerprint_ = line.substr(line.find("SHA256:"), 50);
      return true;
    }, 10s);
    listed.wait_exit(5s);
  }
  ~SshPeer() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

  bool running() const { return port_ > 0 && !fingerprint_.empty(); }
  int port() const { return port_; }
  const std::filesystem::path& key() const { return key_; }
  const std::string& fingerprint() const { return fingerprint_; }

  // `ssh` with the same key and host-key check, `options` before the host
  // and `command` after it, started like every child of ours (no descriptor
  // of this process but its pipes), with no input and its output to /dev/null.
  platform::Result<platform::PipedProcess> start_ssh(const std::vector<std::string>& options,
                                                     const std::vector<std::string>& command) const {
    std::vector<std::string> args{"-q", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
                                  "-o", "UserKnownHostsFile=" + (dir_ / "known_hosts").string(),
                                  "-F", "/dev/null", "-i", key_.string(), "-p", std::to_string(port_)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("127.0.0.1");
    args.insert(args.end(), command.begin(), command.end());
    auto started = platform::start_piped({"/usr/bin/ssh", std::move(args), {}, false});
    if (started) {
      started.value().input.reset();   // no input: EOF at once
      started.value().errors.reset();  // -q: nothing to read
    }
    return started;
  }

  // `command` through start_ssh: its exit status, or -1 when it could not start or outlived `limit`.
  int ssh(const std::vector<std::string>& command, const std::vector<std::string>& options = {},
          std::chrono::milliseconds limit = std::chrono::minutes(5)) const {
    auto started = start_ssh(options, command);
    if (!started) return -1;
    const auto status = started.value().child->wait(limit);
    if (!status) started.value().child->kill();
    return status.value_or(-1);
  }

 private:
  static void run_quiet(const std::string& program, std::vector<std::string> args) {
    using namespace std::chrono_literals;
    testing::ChildProcess child(program, std::move(args));
    child.wait_exit(30s);
  }

  std::filesystem::path dir_;
  std::filesystem::path key_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::string fingerprint_;
};

}  // namespace corvix::bench
