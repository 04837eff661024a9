// Terminal tests against one key-only sshd that the whole suite shares.
#pragma once

#include "sshd_peer.h"
#include "terminal_fixture.h"

namespace corvix::testing {

class KeyedSshdTest : public WithKeyedSshd<TerminalTest> {
 protected:
  // An SSH tab's fields that sign in with the suite's key to the server at `port`.
  Json tab_config(int port) {
    return {{"sshHost", "127.0.0.1"}, {"sshPort", port}, {"sshUser", current_user()}, {"sshAuthMethod", "key"},
            {"sshPrivateKeyPath", peer_->key.string()}, {"sshHostKeyFingerprint", peer_->server->fingerprint}};
  }
};

}  // namespace corvix::testing
