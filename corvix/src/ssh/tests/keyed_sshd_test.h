// Terminal tests against one key-only sshd that the whole suite shares.
#pragma once

#include "ssh/tests/sshd_peer.h"
#include "terminal_fixture.h"

namespace corvix::testing {

class KeyedSshdTest : public TerminalTest {
 protected:
  static void SetUpTestSuite() { peer_ = new KeyedSshd(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(peer_->server->port, 0) << "sshd did not start"; }

  // An SSH tab's fields that sign in with the suite's key to the server at `port`.
  Json tab_config(int port) {
    return {{"sshHost", "127.0.0.1"}, {"sshPort", port}, {"sshUser", current_user()}, {"sshAuthMethod", "key"},
            {"sshPrivateKeyPath", peer_->key.string()}, {"sshHostKeyFingerprint", peer_->server->fingerprint}};
  }

  static inline KeyedSshd* peer_ = nullptr;
};

}  // namespace corvix::testing
