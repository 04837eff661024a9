// The loopback OpenSSH server of the tests and the benchmarks
// (tests/peers/sshd.sh, in the folder that CORVIX_PEERS names through
// zembrik_test_paths) with a fresh user key, and OpenSSH's client against it.
// Each step of the set-up is a short command through `run`, a function that
// returns the command's output: the tests' runner also fails the test when a
// step fails (sshd_peer.h); without one, a step that fails leaves the server
// not running.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "scoped_env.h"
#include "platform/piped_child.h"
#include "tests/support/build_path.h"

namespace corvix::testing {

// What a short command printed on both of its outputs, and its exit status;
// none when it outlived a minute.
struct CommandOutput {
  std::optional<int> status;
  std::string text;
};

inline CommandOutput run_command(const std::string& program, std::vector<std::string> args) {
  using namespace std::chrono_literals;
  ChildProcess child(program, std::move(args), ChildProcess::Output::with_stderr);
  CommandOutput out;
  child.wait_for([&](const std::string& line) {
    out.text += line + "\n";
    return false;
  }, 60s);
  out.status = child.wait_exit(60s);
  return out;
}

using StepRunner = std::string (*)(const std::string& program, std::vector<std::string> args);

inline std::string output_of(const std::string& program, std::vector<std::string> args) {
  return run_command(program, std::move(args)).text;
}

// ssh-keygen's arguments for a new key at `path`: ed25519 without a
// passphrase, unless `extra` gives a type (-t) or a passphrase (-N).
inline std::vector<std::string> keygen_arguments(const std::filesystem::path& path, std::vector<std::string> extra) {
  std::vector<std::string> args{"-q", "-f", path.string()};
  if (std::find(extra.begin(), extra.end(), "-N") == extra.end()) extra.insert(extra.end(), {"-N", ""});
  if (std::find(extra.begin(), extra.end(), "-t") == extra.end()) extra.insert(extra.end(), {"-t", "ed25519"});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One sshd in `folder` with its own host key, accepting the keys of
// `authorized`, stopped when it goes. `folder`/known_hosts trusts its host key.
template <StepRunner run = output_of>
struct LoopbackSshd {
  std::filesystem::path dir;
  int port = 0;
  pid_t pid = 0;
  std::string fingerprint;  // "SHA256:…" of its host key
  std::string host_key;     // the public key line

  LoopbackSshd(std::filesystem::path folder, const std::filesystem::path& authorized) : dir(std::move(folder)) {
    using namespace std::chrono_literals;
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
    if (const auto at = listed.find("SHA256:"); at != std::string::npos) fingerprint = listed.substr(at, 50);
    host_key = read_text(dir / "host_ed25519.pub");
    host_key = host_key.substr(0, host_key.rfind(' '));
    std::ofstream(dir / "known_hosts") << "[127.0.0.1]:" << port << " " << host_key << "\n";
  }
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;
  ~LoopbackSshd() {
    if (pid > 0) ::kill(pid, SIGTERM);
  }

  bool running() const { return port > 0 && !fingerprint.empty(); }
};

// One sshd that accepts a fresh key of the current user's, in a temporary folder.
template <StepRunner run = output_of>
struct KeyedLoopbackSshd {
  TempFolder folder;
  std::filesystem::path key = folder / "id_ed25519";
  std::unique_ptr<LoopbackSshd<run>> server;

  KeyedLoopbackSshd() {
    run("/usr/bin/ssh-keygen", keygen_arguments(key, {}));
    std::filesystem::copy_file(key.string() + ".pub", folder / "authorized_keys");
    server = std::make_unique<LoopbackSshd<run>>(folder / "server", folder / "authorized_keys");
  }

  bool running() const { return server->running(); }

  // OpenSSH's `ssh` with the key, trusting only the server's host key,
  // `options` before the host and `command` after it, started like every
  // child of ours (no descriptor of this process but its pipes), with no
  // input and its output to /dev/null.
  platform::Result<platform::PipedProcess> start_ssh(const std::vector<std::string>& options,
                                                     const std::vector<std::string>& command) const {
    std::vector<std::string> args{"-q", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
                                  "-o", "UserKnownHostsFile=" + (server->dir / "known_hosts").string(),
                                  "-F", "/dev/null", "-i", key.string(), "-p", std::to_string(server->port)};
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
};

}  // namespace corvix::testing
