// Signing in on one connection by the tab's method: password, key file,
// keyboard-interactive or none, asking the user through a prompter when a
// password is missing or the server asks questions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base.h"
#include "ssh/connection/auth_prompts.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/records.h"

namespace corvix::ssh {

struct AuthSettings {
  std::string user;
  std::string label;  // "target host" or a jump host's label
  std::optional<std::string> method;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  std::optional<std::string> passphrase;
};

// One question for the user: the "ssh:auth-prompt" round trip.
struct AuthQuestion {
  std::string label;
  std::string name;
  std::string instructions;
  std::vector<AuthPrompt> prompts;
};

class AuthPrompter {
 public:
  virtual ~AuthPrompter() = default;
  virtual Result<AuthAnswer> ask(const AuthQuestion& question, const std::function<bool()>& cancelled) = 0;
  // A password the user typed, kept for the next connect.
  virtual void keep_password(const std::string& password) = 0;
};

enum class AuthMethod { automatic, password, key, keyboard };

AuthMethod auth_method_of(const std::optional<std::string>& method);

// The methods of a libssh method set, in a fixed order ("password", "publickey", …).
std::vector<std::string> auth_method_names(int methods);

// The trimmed path with "~" expanded; refuses a blank path, a missing file and PuTTY keys.
Result<std::string> resolve_private_key_path(const std::string& key_path, const std::string& label);
std::string expand_home_path(const std::string& path);

// Keyboard-interactive rounds a server may ask before the sign-in is refused.
inline constexpr int kMaxKeyboardRounds = 16;

Status ssh_authenticate(SessionDriver& driver, const AuthSettings& settings, AuthPrompter& prompter);

}  // namespace corvix::ssh
