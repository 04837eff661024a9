// A fixture with one SshConnection signed in by key to a loopback sshd that
// the whole suite shares.
#pragma once

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh_sign_in.h"
#include "sshd_peer.h"

namespace corvix::testing {

using ssh::SshConnection;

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
    const Status signed_in = sign_in(connection_, {sshd.port, sshd.fingerprint, current_user(), std::nullopt, peer_->key});
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  SshConnection connection_;
  static inline KeyedSshd* peer_ = nullptr;
};

}  // namespace corvix::testing
