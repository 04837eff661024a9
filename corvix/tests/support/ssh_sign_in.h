// An SshConnection signed in to a loopback server, with no questions asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"

namespace corvix::testing {

// Refuses every question: a sign-in that needs one fails.
class NoQuestions final : public ssh::AuthPrompter {
 public:
  Result<ssh::AuthAnswer> ask(const ssh::AuthQuestion&, const std::function<bool()>&) override {
    return Error{"no questions"};
  }
  void keep_password(const std::string&) override {}
};

// The server on 127.0.0.1:`port` showing the host key `fingerprint`, and who
// signs in there: by `password` when it is set, else by the private `key`.
struct LoopbackLogin {
  int port = 0;
  std::string fingerprint;
  std::string user;
  std::optional<std::string> password;
  std::filesystem::path key;
};

// Shakes hands with the server and signs in; the error tells which step failed.
inline Status sign_in(ssh::SshConnection& connection, const LoopbackLogin& login) {
  const ssh::HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(login.port), login.user, "target host",
                             login.fingerprint, false};
  if (auto shaken = connection.handshake(hop, std::nullopt, "SSH connection failed"); !shaken) return shaken;
  NoQuestions prompter;
  const ssh::AuthSettings settings =
      login.password ? ssh::AuthSettings{hop.user, hop.label, "password", login.password, std::nullopt, std::nullopt}
                     : ssh::AuthSettings{hop.user, hop.label, "key", std::nullopt, login.key.string(), std::nullopt};
  return connection.with_session([&](ssh::SessionDriver& d) { return ssh::ssh_authenticate(d, settings, prompter); });
}

}  // namespace corvix::testing
