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
  static void SetUpTestSuite() { peer_ = new KeyedSshd(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    const Sshd& sshd = *peer_->server;
    ASSERT_GT(sshd.port, 0) << "sshd did not start";
    const HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(sshd.port), current_user(), "target host",
                          sshd.fingerprint, false};
    ASSERT_TRUE(connection_.handshake(hop, std::nullopt, "SSH connection failed"));
    NoQuestions prompter;
    const AuthSettings settings{hop.user, hop.label, "key", std::nullopt, peer_->key.string(), std::nullopt};
    const Status signed_in =
        connection_.with_session([&](SessionDriver& driver) { return ssh_authenticate(driver, settings, prompter); });
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  SshConnection connection_;
  static inline KeyedSshd* peer_ = nullptr;
};

}  // namespace corvix::testing
