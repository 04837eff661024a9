// A fixture with one SshConnection signed in by key to a loopback sshd that
// the whole suite shares.
#pragma once

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "sshd_peer.h"

namespace corvix::testing {

using ssh::AuthAnswer;
using ssh::AuthPrompter;
using ssh::AuthQuestion;
using ssh::AuthSettings;
using ssh::HopSettings;
using ssh::SessionDriver;
using ssh::SshConnection;

class NoQuestions final : public AuthPrompter {
 public:
  Result<AuthAnswer> ask(const AuthQuestion&, const std::function<bool()>&) override { return Error{"no questions"}; }
  void keep_password(const std::string&) override {}
};

class SignedInConnection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    key_ = *folder_ / "id_ed25519";
    keygen(key_);
    std::filesystem::copy_file(key_.string() + ".pub", *folder_ / "authorized_keys");
    sshd_ = new Sshd(*folder_ / "server", *folder_ / "authorized_keys");
  }
  static void TearDownTestSuite() {
    delete sshd_;
    delete folder_;
  }

  void SetUp() override {
    ASSERT_GT(sshd_->port, 0) << "sshd did not start";
    const std::string user = run("/usr/bin/id", {"-un"});
    const HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(sshd_->port), user.substr(0, user.find('\n')),
                          "target host", sshd_->fingerprint, false};
    ASSERT_TRUE(connection_.handshake(hop, std::nullopt, "SSH connection failed"));
    NoQuestions prompter;
    const AuthSettings settings{hop.user, hop.label, "key", std::nullopt, key_.string(), std::nullopt};
    const Status signed_in =
        connection_.with_session([&](SessionDriver& driver) { return ssh_authenticate(driver, settings, prompter); });
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  SshConnection connection_;
  static inline TempFolder* folder_ = nullptr;
  static inline std::filesystem::path key_;
  static inline Sshd* sshd_ = nullptr;
};

}  // namespace corvix::testing
