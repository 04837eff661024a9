#include "ssh/diagnose/ssh_diagnose.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "base/unicode_text.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/jump_hosts.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/connection/ssh_target.h"
#include "ssh/connection/tcp_connect.h"
#include "ssh/diagnose/diagnose_auth.h"
#include "ssh/forward/socket_address.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStepLimit{10};
constexpr std::chrono::seconds kResolveLimit{10};

struct WorkingValues {
  std::string host;
  std::uint16_t port = 22;
  DiagnoseCredential credential;
  std::optional<std::string> fingerprint;
  std::vector<SshHop> chain;  // the jump hops, nearest first
  std::optional<std::string> jump_fingerprint;
};

// The diagnosis asks the user nothing: a hop that would ask fails.
class NoQuestions final : public AuthPrompter {
 public:
  Result<AuthAnswer> ask(const AuthQuestion& question, const std::function<bool()>&) override {
    return Error{"the diagnosis asks no questions (" + question.label + ")"};
  }
  void keep_password(const std::string&) override {}
};

// A blank user is the one this program runs as.
std::string user_in_effect(const std::optional<std::string>& user) {
  const std::string trimmed = user ? std::string(trim_white_space(*user)) : std::string();
  if (!trimmed.empty()) return trimmed;
  const char* login = std::getenv("USER");
  return login && *login && is_utf8(login) ? login : "root";
}

WorkingValues working_values(const TabConfig& config) {
  WorkingValues v;
  v.host = config.sshHost ? std::string(trim_white_space(*config.sshHost)) : std::string();
  v.port = config.sshPort.value_or(22);
  v.credential.user = user_in_effect(config.sshUser);
  v.credential.key = config.sshAuthMethod == "key";
  v.credential.password = config.sshPassword.value_or("");
  v.credential.key_path = config.sshPrivateKeyPath ? std::string(trim_white_space(*config.sshPrivateKeyPath)) : "";
  v.credential.passphrase = config.sshPassphrase;
  v.fingerprint = config.sshHostKeyFingerprint;
  v.chain = jump_chain(config.sshJumpHost.value_or(""), config.sshJumpUser, config.sshJumpPort, v.credential.user);
  v.jump_fingerprint = config.sshJumpHostKeyFingerprint;
  return v;
}

class Report {
 public:
  Report() : start_(Clock::now()) {}
  // False for an "error" step, which ends the run.
  bool add(std::string id, std::string label, DiagnoseStatus status, std::string message) {
    report_.steps.push_back({std::move(id), std::move(label), status, std::move(message)});
    return status != DiagnoseStatus::error;
  }
  void set_methods(std::vector<std::string> methods) { report_.authMethods = std::move(methods); }
  const std::vector<std::string>& methods() const { return report_.authMethods; }
  SshDiagnoseReport finish(bool ok) {
    report_.ok = ok;
    report_.elapsedMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    return std::move(report_);
  }

 private:
  Clock::time_point start_;
  SshDiagnoseReport report_;
};

Result<LocalTarget> first_address(const std::string& host, std::uint16_t port) {
  auto found = resolve_socket_address(host, port, false);
  if (!found) return found.failure();
  return found.value().front();
}

// The resolver has no time limit of its own: it runs on a thread that is
// left to finish by itself when the limit passes.
Result<LocalTarget> resolve_first(const std::string& host, std::uint16_t port, std::string& task_failure) {
  auto answer = std::make_shared<std::promise<Result<LocalTarget>>>();
  auto future = answer->get_future();
  try {
    std::thread([answer, host, port] { answer->set_value(first_address(host, port)); }).detach();
  } catch (const std::system_error& e) {
    task_failure = e.what();
    return Error{e.what()};
  }
  if (future.wait_for(kResolveLimit) != std::future_status::ready)
    return Error{"timed out after " + std::to_string(kResolveLimit.count()) + "s"};
  return future.get();
}

bool has_ppk_extension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".ppk";
}

std::string credential_label(const WorkingValues& v) { return v.credential.key ? "Key check" : "Password check"; }

// The "credential" step: a password is filled in, or the key file exists and is no PuTTY key.
bool check_credential(Report& report, const WorkingValues& v) {
  const auto add = [&](DiagnoseStatus status, std::string message) {
    return report.add("credential", credential_label(v), status, std::move(message));
  };
  if (!v.credential.key) {
    if (v.credential.password.empty()) return add(DiagnoseStatus::error, "Password is empty.");
    return add(DiagnoseStatus::ok, "Password field is filled.");
  }
  if (v.credential.key_path.empty()) return add(DiagnoseStatus::error, "Private key path is empty.");
  const std::string path = expand_home_path(v.credential.key_path);
  std::error_code error;
  if (!std::filesystem::exists(path, error))
    return add(DiagnoseStatus::error, "Private key file does not exist: " + path);
  if (has_ppk_extension(path))
    return add(DiagnoseStatus::error, "Private key is in PuTTY .ppk format and cannot be used: " + path +
                                          ". Convert it to OpenSSH format via PuTTYgen (Conversions > Export OpenSSH key).");
  return add(DiagnoseStatus::ok, "Private key file is readable: " + path);
}

// Methods, sign-in and a session channel, on the connection's owner thread.
bool sign_in_and_open(Report& report, SshConnection& connection, const WorkingValues& v) {
  bool ok = false;
  const Status ran = connection.with_session([&](SessionDriver& driver) -> Status {
    MethodProbe probe = probe_auth_methods(driver, v.credential.user);
    report.set_methods(std::move(probe.methods));
    report.add("methods", "Server authentication methods", probe.status, std::move(probe.message));
    const AuthTest auth = test_sign_in(driver, v.credential, report.methods());
    if (!report.add("auth", "Authentication test", auth.ok ? DiagnoseStatus::ok : DiagnoseStatus::error, auth.message))
      return {};
    ssh_channel channel = ssh_channel_new(driver.session());
    const auto opened = channel ? driver.drive([&] { return ssh_channel_open_session(channel); }, SSH_AGAIN, kStepLimit)
                                : Result<int>(Error{"out of memory"});
    if (opened && opened.value() == SSH_OK) {
      ssh_channel_close(channel);
      ok = report.add("shell", "Shell startup", DiagnoseStatus::ok, "Session channel opened; remote shell can be started.");
    } else {
      report.add("shell", "Shell startup", DiagnoseStatus::error,
                 "Failed to open session channel: " + (opened ? std::string(ssh_get_error(driver.session())) : opened.error()));
    }
    if (channel) ssh_channel_free(channel);
    return {};
  });
  if (!ran) report.add("auth", "Authentication test", DiagnoseStatus::error, ran.error());
  return ok;
}

// The jump hops, connected and signed in with the tab's credential, and the
// tunnel to the target; the target's own handshake follows on it.
Result<JumpedChain> reach_target(const TabConfig& config, const WorkingValues& v) {
  NoQuestions no_questions;
  return connect_jump_hosts(
      v.chain, {v.host, v.port, v.jump_fingerprint, kStepLimit, nullptr},
      [&config](const SshHop& hop, const std::string& label) {
        return AuthSettings{hop.user, label, config.sshAuthMethod, config.sshPassword, config.sshPrivateKeyPath,
                            config.sshPassphrase};
      },
      no_questions);
}

std::string handshake_failure(const std::string& why) {
  if (why.starts_with("SSH_HOST_KEY_")) return "SSH handshake failed: the host key is not trusted (" + why + ")";
  if (why.starts_with("SSH handshake failed")) return why;
  return "SSH handshake failed: " + why;
}

}  // namespace

SshDiagnoseReport run_ssh_diagnostics(const TabConfig& config) {
  Report report;
  const WorkingValues v = working_values(config);
  if (v.host.empty()) {
    report.add("config", "Config check", DiagnoseStatus::error, "SSH host is empty.");
    return report.finish(false);
  }
  report.add("config", "Config check", DiagnoseStatus::ok,
             "User " + v.credential.user + ", port " + std::to_string(v.port) +
                 ", authentication: " + (v.credential.key ? "key" : "password") + ".");

  // Behind jump hosts, the first hop is the one this machine reaches.
  const std::string& dialled = v.chain.empty() ? v.host : v.chain.front().host;
  const std::uint16_t dialled_port = v.chain.empty() ? v.port : v.chain.front().port;
  std::string task_failure;
  const auto address = resolve_first(dialled, dialled_port, task_failure);
  if (!address) {
    report.add("dns", "Host resolution", DiagnoseStatus::error,
               (task_failure.empty() ? "Resolution failed: " : "Resolution task failed: ") + address.error());
    return report.finish(false);
  }
  const std::string ip = origin_of(address.value()).host;
  report.add("dns", "Host resolution", DiagnoseStatus::ok, "Resolved successfully: " + ip);

  const std::string port = std::to_string(dialled_port);
  const auto never = [] { return false; };
  if (auto probe = tcp_connect(ip, dialled_port, kStepLimit, never); !probe) {
    report.add("tcp", "Port connectivity", DiagnoseStatus::error, "Failed to connect TCP " + port + ": " + probe.error());
    return report.finish(false);
  } else {
    ::close(probe.value());
  }
  report.add("tcp", "Port connectivity", DiagnoseStatus::ok, "TCP " + port + " is reachable.");

  if (!check_credential(report, v)) return report.finish(false);

  // Declared first so that it ends last: the target's connection runs through its tunnels.
  JumpedChain jumped;
  std::optional<int> stream;
  if (v.chain.empty()) {
    auto direct = tcp_connect(ip, v.port, kStepLimit, never);
    if (!direct) {
      report.add("handshake", "SSH handshake", DiagnoseStatus::error, "SSH handshake failed: " + direct.error());
      return report.finish(false);
    }
    stream = direct.value();
  } else {
    auto reached = reach_target(config, v);
    if (!reached) {
      report.add("handshake", "SSH handshake", DiagnoseStatus::error, handshake_failure(reached.error()));
      return report.finish(false);
    }
    jumped = std::move(reached.value());
    stream = jumped.stream;
  }
  SshConnection connection;
  const HopSettings hop{v.host, v.port, v.credential.user, "target host", v.fingerprint, false, kStepLimit};
  if (const Status shaken = connection.handshake(hop, stream, "SSH handshake failed"); !shaken) {
    report.add("handshake", "SSH handshake", DiagnoseStatus::error, handshake_failure(shaken.error()));
    return report.finish(false);
  }
  report.add("handshake", "SSH handshake", DiagnoseStatus::ok, "SSH connection established; server version negotiated.");
  const bool ok = sign_in_and_open(report, connection, v);
  return report.finish(ok);
}

}  // namespace corvix::ssh
