#include "ssh/diagnose/diagnose_auth.h"

#include <algorithm>

#include "ssh/connection/authenticate.h"

namespace corvix::ssh {

namespace {

constexpr std::chrono::seconds kRequestLimit{10};
const std::string kSucceeded = "Authentication succeeded; SSH session can be established.";
const std::string kKeyboardSucceeded =
    "Authentication succeeded via keyboard-interactive; SSH session can be established.";

bool offers(const std::vector<std::string>& offered, std::string_view method) {
  return std::find(offered.begin(), offered.end(), method) != offered.end();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// One libssh request, re-driven while it answers `again`; a time-out reads as an error.
struct Reply {
  int rc = SSH_AUTH_ERROR;
  std::string error;
};

Reply request(SessionDriver& driver, const std::function<int()>& step, int again = SSH_AUTH_AGAIN) {
  const auto rc = driver.drive(step, again, kRequestLimit);
  if (!rc) return {SSH_AUTH_ERROR, rc.error()};
  const char* text = ssh_get_error(driver.session());
  return {rc.value(), text && *text ? text : "unknown error"};
}

std::string password_refusal(const std::vector<std::string>& offered) {
  if (offered.empty() || offers(offered, "password") || offers(offered, "keyboard-interactive"))
    return "Password authentication was rejected by the server.";
  return "Server does not allow password-style authentication. Allowed methods: " + joined(offered) + ".";
}

// Rounds without prompts are answered with nothing and do not count as a
// question; the one question with prompts is answered with the password,
// and only when none of its prompts shows what is typed.
AuthTest keyboard_test(SessionDriver& driver, const DiagnoseCredential& c, const std::vector<std::string>& offered) {
  ssh_session session = driver.session();
  const auto step = [&] { return request(driver, [&] { return ssh_userauth_kbdint(session, c.user.c_str(), nullptr); }); };
  Reply reply = step();
  bool answered = false;
  for (int rounds = 0; reply.rc == SSH_AUTH_INFO && rounds < kMaxKeyboardRounds; ++rounds) {
    const int count = ssh_userauth_kbdint_getnprompts(session);
    if (count > 0) {
      if (answered) break;
      for (int i = 0; i < count; ++i) {
        char echo = 0;
        ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
        if (echo)
          return {false, "keyboard-interactive authentication asks a question that shows what is typed; "
                         "the password is only given to hidden prompts."};
      }
      for (int i = 0; i < count; ++i)
        if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), c.password.c_str()) < 0)
          return {false, "keyboard-interactive authentication error: " + std::string(ssh_get_error(session))};
      answered = true;
    }
    reply = step();
  }
  if (reply.rc == SSH_AUTH_SUCCESS) return {true, kKeyboardSucceeded};
  if (reply.rc == SSH_AUTH_ERROR) return {false, "keyboard-interactive authentication error: " + reply.error};
  return {false, password_refusal(offered)};
}

AuthTest password_test(SessionDriver& driver, const DiagnoseCredential& c, const std::vector<std::string>& offered) {
  const Reply reply = request(driver, [&] {
    return ssh_userauth_password(driver.session(), c.user.c_str(), c.password.c_str());
  });
  if (reply.rc == SSH_AUTH_SUCCESS) return {true, kSucceeded};
  if (reply.rc == SSH_AUTH_ERROR) return {false, "Password authentication error: " + reply.error};
  if (offers(offered, "keyboard-interactive")) return keyboard_test(driver, c, offered);
  return {false, password_refusal(offered)};
}

int ask_nothing(const char*, char*, std::size_t, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

// Whether the key file asks for a passphrase when none is given.
bool is_encrypted(const std::string& path) {
  bool asked = false;
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, &ask_nothing, &asked, &key) == SSH_OK) ssh_key_free(key);
  return asked;
}

Result<ssh_key> load_key(const std::string& path, const std::optional<std::string>& passphrase) {
  const char* given = passphrase && !passphrase->empty() ? passphrase->c_str() : nullptr;
  bool asked = false;
  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_file(path.c_str(), given, &ask_nothing, &asked, &key);
  if (rc == SSH_OK) return key;
  if (asked || (given && is_encrypted(path))) return Error{"Private key requires the correct passphrase."};
  return Error{"Failed to load private key (" + path + "): " +
               (rc == SSH_EOF ? "the file cannot be read" : "the key cannot be decoded")};
}

// libssh picks the RSA signature hash from the server's "server-sig-algs" itself.
AuthTest key_test(SessionDriver& driver, const DiagnoseCredential& c, const std::vector<std::string>& offered) {
  const auto path = resolve_private_key_path(c.key_path, "target host");
  if (!path) return {false, path.error()};
  const auto key = load_key(path.value(), c.passphrase);
  if (!key) return {false, key.error()};
  const Reply reply = request(driver, [&] { return ssh_userauth_publickey(driver.session(), c.user.c_str(), key.value()); });
  ssh_key_free(key.value());
  if (reply.rc == SSH_AUTH_SUCCESS) return {true, kSucceeded};
  if (reply.rc == SSH_AUTH_ERROR) return {false, "Key authentication error: " + reply.error};
  if (offered.empty() || offers(offered, "publickey")) return {false, "Key authentication was rejected by the server."};
  return {false, "Server does not allow key authentication. Allowed methods: " + joined(offered) + "."};
}

}  // namespace

MethodProbe probe_auth_methods(SessionDriver& driver, const std::string& user) {
  const Reply reply = request(driver, [&] { return ssh_userauth_none(driver.session(), user.c_str()); });
  if (reply.rc == SSH_AUTH_SUCCESS)
    return {{"none"}, DiagnoseStatus::warn,
            "Server allows none authentication, which usually indicates a misconfiguration."};
  if (reply.rc == SSH_AUTH_ERROR)
    return {{}, DiagnoseStatus::warn, "Failed to probe authentication methods: " + reply.error};
  auto methods = auth_method_names(ssh_userauth_list(driver.session(), user.c_str()));
  if (methods.empty())
    return {{}, DiagnoseStatus::warn, "Could not read the authentication method list from the server response."};
  std::string message = joined(methods);
  return {std::move(methods), DiagnoseStatus::info, std::move(message)};
}

AuthTest test_sign_in(SessionDriver& driver, const DiagnoseCredential& credential,
                      const std::vector<std::string>& offered) {
  return credential.key ? key_test(driver, credential, offered) : password_test(driver, credential, offered);
}

}  // namespace corvix::ssh
