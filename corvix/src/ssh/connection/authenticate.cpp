#include "ssh/connection/authenticate.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/unicode_text.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRequestLimit = SshConnection::kStepLimit;
const std::string kPasswordInstructions =
    "No saved password was found for this host. Enter it once to connect \xE2\x80\x94 it will be saved for next time.";

bool blank(const std::optional<std::string>& text) { return !text || trim_white_space(*text).empty(); }

std::string offered_methods(ssh_session session) {
  std::string out;
  for (const auto& name : auth_method_names(ssh_userauth_list(session, nullptr))) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "nothing" : out;
}

// A password, key or none request: its answer as the caller reports it.
Status attempt(SessionDriver& driver, const std::string& label, std::string_view kind, const std::function<int()>& request) {
  const auto rc = driver.drive(request, SSH_AUTH_AGAIN, kRequestLimit);
  if (!rc || rc.value() == SSH_AUTH_ERROR)
    return Error{std::string(kind) + " authentication failed for " + label + ": " +
                 (rc ? ssh_get_error(driver.session()) : rc.error())};
  const bool ok = rc.value() == SSH_AUTH_SUCCESS;
  log::info(kTarget, "[SSH] authentication result for " + label + ": " +
                         (ok ? std::string("success") : "failure (server offers: " + offered_methods(driver.session()) + ")"));
  if (!ok) return Error{"Authentication failed for " + label + ": username or credential is incorrect"};
  return {};
}

Status password_attempt(SessionDriver& driver, const AuthSettings& s, const std::string& password) {
  log::info(kTarget, "[SSH] using password authentication for " + s.label);
  return attempt(driver, s.label, "Password", [&] {
    return ssh_userauth_password(driver.session(), s.user.c_str(), password.c_str());
  });
}

Status none_attempt(SessionDriver& driver, const AuthSettings& s) {
  log::info(kTarget, "[SSH] using none authentication for " + s.label);
  return attempt(driver, s.label, "None", [&] { return ssh_userauth_none(driver.session(), s.user.c_str()); });
}

// The key method names the key only by its label; the automatic choice,
// which resolved the path itself, names the path too.
enum class KeyNaming { label, label_and_path };

// Why the loader refused `path`: the file's own error when it cannot be read.
std::string key_load_error(int rc, const std::string& path) {
  if (rc != SSH_EOF) return "the key cannot be decoded (wrong passphrase or unsupported format)";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "the file cannot be read";
}

Status key_attempt(SessionDriver& driver, const AuthSettings& s, const std::string& path, KeyNaming naming) {
  log::info(kTarget, "[SSH] using key authentication for " + s.label + ": " + path);
  ssh_key key = nullptr;
  const char* passphrase = s.passphrase && !s.passphrase->empty() ? s.passphrase->c_str() : nullptr;
  const int rc = ssh_pki_import_privkey_file(path.c_str(), passphrase, nullptr, nullptr, &key);
  if (rc != SSH_OK)
    return Error{"Failed to load private key for " + s.label + (naming == KeyNaming::label ? "" : " (" + path + ")") +
                 ": " + key_load_error(rc, path)};
  Status result = attempt(driver, s.label, "Key", [&] {
    return ssh_userauth_publickey(driver.session(), s.user.c_str(), key);
  });
  ssh_key_free(key);
  return result;
}

Status password_method(SessionDriver& driver, const AuthSettings& s, AuthPrompter& prompter) {
  if (!blank(s.password)) return password_attempt(driver, s, std::string(trim_white_space(*s.password)));
  log::warn(kTarget, "[SSH] no saved password for " + s.label + "; asking the user");
  const auto answer = prompter.ask({s.label, "Password required", kPasswordInstructions, {{"Password", false}}},
                                   [&] { return driver.closing(); });
  if (!answer) return answer.failure();
  if (!answer.value() || answer.value()->empty() || answer.value()->front().empty())
    return Error{"Password entry cancelled for " + s.label};
  const std::string password = answer.value()->front();
  prompter.keep_password(password);
  return password_attempt(driver, s, password);
}

Status keyboard_method(SessionDriver& driver, const AuthSettings& s, AuthPrompter& prompter) {
  log::info(kTarget, "[SSH] using keyboard-interactive authentication for " + s.label);
  ssh_session session = driver.session();
  const auto failed = [&](const std::string& why) {
    return Error{"Keyboard-interactive authentication failed for " + s.label + ": " + why};
  };
  const auto step = [&] { return driver.drive([&] { return ssh_userauth_kbdint(session, s.user.c_str(), nullptr); },
                                               SSH_AUTH_AGAIN, kRequestLimit); };
  auto rc = step();
  for (int rounds = 0; rc && rc.value() == SSH_AUTH_INFO; ++rounds) {
    if (rounds >= kMaxKeyboardRounds)
      return failed("the server asked more than " + std::to_string(kMaxKeyboardRounds) + " rounds of questions");
    AuthQuestion question{s.label, ssh_userauth_kbdint_getname(session), ssh_userauth_kbdint_getinstruction(session), {}};
    const int count = ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
      question.prompts.push_back({prompt ? prompt : "", echo != 0});
    }
    if (count > 0) {
      const auto answer = prompter.ask(question, [&] { return driver.closing(); });
      if (!answer) return answer.failure();
      if (!answer.value()) return Error{"Interactive authentication cancelled by user for " + s.label};
      const auto& texts = *answer.value();
      for (int i = 0; i < count; ++i) {
        const std::string& text = static_cast<std::size_t>(i) < texts.size() ? texts[static_cast<std::size_t>(i)] : "";
        if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), text.c_str()) < 0)
          return failed(ssh_get_error(session));
      }
    }
    rc = step();
  }
  if (!rc) return failed(rc.error());
  if (rc.value() == SSH_AUTH_SUCCESS) return {};
  if (rc.value() == SSH_AUTH_ERROR) return failed(ssh_get_error(session));
  return Error{"Keyboard-interactive authentication failed for " + s.label + " (server still offers: " +
               offered_methods(session) + ")"};
}

}  // namespace

std::vector<std::string> auth_method_names(int methods) {
  static constexpr std::pair<int, const char*> kNames[] = {
      {SSH_AUTH_METHOD_NONE, "none"},
      {SSH_AUTH_METHOD_PASSWORD, "password"},
      {SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
      {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
      {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
      {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
  };
  std::vector<std::string> names;
  for (const auto& [bit, name] : kNames)
    if (methods & bit) names.emplace_back(name);
  return names;
}

AuthMethod auth_method_of(const std::optional<std::string>& method) {
  const std::string text = method ? to_lower(trim_white_space(*method)) : std::string();
  if (text == "password") return AuthMethod::password;
  if (text == "key") return AuthMethod::key;
  if (text == "keyboard" || text == "keyboard-interactive" || text == "2fa") return AuthMethod::keyboard;
  return AuthMethod::automatic;
}

std::string expand_home_path(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home || path.empty() || path[0] != '~') return path;
  if (path.size() > 1 && path[1] != '/' && path[1] != '\\') return path;
  const std::size_t rest = path.find_first_not_of("/\\", 1);
  return (std::filesystem::path(home) / (rest == std::string::npos ? "" : path.substr(rest))).string();
}

Result<std::string> resolve_private_key_path(const std::string& key_path, const std::string& label) {
  const std::string trimmed(trim_white_space(key_path));
  if (trimmed.empty()) return Error{"Private key path is empty for " + label};
  const std::string path = expand_home_path(trimmed);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    const char* home = std::getenv("HOME");
    return Error{"Private key file not found for " + label + ": " + path + " (file does not exist; current user home: " +
                 (home && *home ? home : "unknown") + ")"};
  }
  if (to_lower(std::filesystem::path(path).extension().string()) == ".ppk")
    return Error{"Unsupported private key format for " + label + ": " + path +
                 " (PuTTY .ppk keys are not supported; convert to OpenSSH format via PuTTYgen > Conversions > Export "
                 "OpenSSH key)"};
  return path;
}

Status ssh_authenticate(SessionDriver& driver, const AuthSettings& s, AuthPrompter& prompter) {
  switch (auth_method_of(s.method)) {
    case AuthMethod::password:
      return password_method(driver, s, prompter);
    case AuthMethod::keyboard:
      return keyboard_method(driver, s, prompter);
    case AuthMethod::key:
      // The path as configured, a leading "~/" aside: the loader's own
      // refusal names a blank, missing or undecodable key.
      if (!s.key_path) return Error{"Private key path is empty for " + s.label};
      return key_attempt(driver, s, expand_home_path(*s.key_path), KeyNaming::label);
    case AuthMethod::automatic:
      break;
  }
  if (!blank(s.password)) return password_attempt(driver, s, *s.password);
  if (s.key_path) {
    auto path = resolve_private_key_path(*s.key_path, s.label);
    if (!path) return path.failure();
    return key_attempt(driver, s, path.value(), KeyNaming::label_and_path);
  }
  return none_attempt(driver, s);
}

}  // namespace corvix::ssh
