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

class SignedInConnection : public WithKeyedSshd<::testing::Test> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WithKeyedSshd::SetUp());
    const Sshd& sshd = *peer_->server;
    const Status signed_in = sign_in(connection_, {sshd.port, sshd.fingerprint, current_user(), std::nullopt, peer_->key});
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  SshConnection connection_;
};

}  // namespace corvix::testing
