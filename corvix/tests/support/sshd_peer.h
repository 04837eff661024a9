// The tests' loopback OpenSSH servers (loopback_sshd.h), whose every set-up
// step must succeed, and the small tools their tests need: running a short
// command, ssh-keygen, signing in, one server for a whole suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loopback_sshd.h"
#include "ssh_sign_in.h"

namespace corvix::testing {

using namespace std::chrono_literals;

// The output of a short command; its status must be 0.
inline std::string run(const std::string& program, std::vector<std::string> args) {
  const CommandOutput out = run_command(program, std::move(args));
  EXPECT_EQ(out.status, 0) << program << ": " << out.text;
  return out.text;
}

inline void keygen(const std::filesystem::path& path, std::vector<std::string> extra = {}) {
  run("/usr/bin/ssh-keygen", keygen_arguments(path, std::move(extra)));
}

using Sshd = LoopbackSshd<run>;
using KeyedSshd = KeyedLoopbackSshd<run>;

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

// `Base` with one KeyedSshd that all tests of a suite share: started before
// the suite's first test and stopped after its last.
template <class Base>
class WithKeyedSshd : public Base {
 protected:
  static void SetUpTestSuite() { peer_ = new KeyedSshd(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(peer_->server->port, 0) << "sshd did not start"; }

  static inline KeyedSshd* peer_ = nullptr;
};

}  // namespace corvix::testing
