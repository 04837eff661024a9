// The sign-in steps of a diagnosis on its own connection: the "none" probe
// that learns the offered methods, and the test of the tab's credential.
// Nothing is asked of the user; keyboard-interactive questions get the
// password only when they are hidden prompts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ssh/connection/ssh_connection.h"
#include "ssh/records.h"

namespace corvix::ssh {

struct MethodProbe {
  std::vector<std::string> methods;  // ["none"] when the server accepted "none"
  DiagnoseStatus status = DiagnoseStatus::info;
  std::string message;
};

MethodProbe probe_auth_methods(SessionDriver& driver, const std::string& user);

struct AuthTest {
  bool ok = false;
  std::string message;
};

struct DiagnoseCredential {
  std::string user;
  bool key = false;  // else password
  std::string password;
  std::string key_path;
  std::optional<std::string> passphrase;
};

AuthTest test_sign_in(SessionDriver& driver, const DiagnoseCredential& credential,
                      const std::vector<std::string>& offered);

}  // namespace corvix::ssh
