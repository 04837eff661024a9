// The diagnosis against a key-only OpenSSH server, the scripted password and
// keyboard-interactive server, and a closed port: which steps run, in order,
// and what each finds; and the command answering the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "loopback_port.h"
#include "ssh/diagnose/ssh_diagnose.h"
#include "sshd_peer.h"
#include "tests/support/build_path.h"
#include "terminal_fixture.h"

namespace corvix::testing {
namespace {

using ssh::run_ssh_diagnostics;

TabConfig tab(Json fields) {
  Json config{{"id", "d"}, {"name", "d"}, {"shellType", "ssh"}};
  config.update(fields);
  return record::from_value<TabConfig>(config).value();
}

std::string ids(const SshDiagnoseReport& report) {
  std::string out;
  for (const auto& step : report.steps) out += (out.empty() ? "" : ",") + step.id;
  return out;
}

const DiagnoseStep& last(const SshDiagnoseReport& report) { return report.steps.back(); }

struct Peers {
  KeyedSshd keyed;  // publickey only
  TempFolder folder;
  std::unique_ptr<ChildProcess> scripted;  // password and keyboard-interactive
  int scripted_port = 0;
  std::string scripted_fingerprint;

  Peers() {
    keygen(folder / "host");
    const std::string listed = run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (folder / "host.pub").string()});
    scripted_fingerprint = listed.substr(listed.find("SHA256:"), 50);
    scripted = std::make_unique<ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{"-W", "ignore", zembrik::testing::build_path(CORVIX_PEERS "/asyncssh_server.py"),
                                 (folder / "host").string()},
        ChildProcess::Output::stdout_only);
    scripted->wait_for([&](const std::string& line) {
      scripted_port = std::atoi(line.c_str());
      return true;
    }, 30s);
  }
};

class SshDiagnoseTest : public TerminalTest {
 protected:
  static void SetUpTestSuite() { peers_ = new Peers(); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(peers_->keyed.server->port, 0) << "sshd did not start";
    ASSERT_GT(peers_->scripted_port, 0) << "the scripted server did not start";
  }
  Json keyed(Json extra) {
    Json config{{"sshHost", "127.0.0.1"}, {"sshPort", peers_->keyed.server->port}, {"sshUser", current_user()},
                {"sshHostKeyFingerprint", peers_->keyed.server->fingerprint}};
    config.update(extra);
    return config;
  }
  Json scripted(const std::string& user, const std::string& password) {
    return {{"sshHost", " 127.0.0.1 "}, {"sshPort", peers_->scripted_port}, {"sshUser", user},
            {"sshAuthMethod", "password"}, {"sshPassword", password},
            {"sshHostKeyFingerprint", peers_->scripted_fingerprint}};
  }

  static inline Peers* peers_ = nullptr;
};

TEST_F(SshDiagnoseTest, AKeyOnlyServerPassesEveryStepWithTheKeyAndRefusesAPassword) {
  const auto report = run_ssh_diagnostics(tab(keyed({{"sshAuthMethod", "key"},
                                                     {"sshPrivateKeyPath", peers_->keyed.key.string()}})));
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(ids(report), "config,dns,tcp,credential,handshake,methods,auth,shell");
  for (const auto& step : report.steps)
    EXPECT_EQ(step.status, step.id == "methods" ? DiagnoseStatus::info : DiagnoseStatus::ok) << step.id << ": " << step.message;
  EXPECT_EQ(report.authMethods, std::vector<std::string>{"publickey"});
  EXPECT_EQ(report.steps[0].message, "User " + current_user() + ", port " + std::to_string(peers_->keyed.server->port) +
                                         ", authentication: key.");
  EXPECT_EQ(report.steps[1].message, "Resolved successfully: 127.0.0.1");
  EXPECT_EQ(report.steps[3].label, "Key check");
  EXPECT_EQ(report.steps[5].message, "publickey");
  EXPECT_EQ(last(report).message, "Session channel opened; remote shell can be started.");

  const auto password = run_ssh_diagnostics(tab(keyed({{"sshAuthMethod", "none"}, {"sshPassword", "x"}})));
  EXPECT_FALSE(password.ok);
  EXPECT_EQ(ids(password), "config,dns,tcp,credential,handshake,methods,auth");
  EXPECT_EQ(password.steps[0].message.substr(password.steps[0].message.rfind(',')), ", authentication: password.");
  EXPECT_EQ(last(password).status, DiagnoseStatus::error);
  EXPECT_EQ(last(password).message, "Server does not allow password-style authentication. Allowed methods: publickey.");
}

TEST_F(SshDiagnoseTest, APasswordServerIsTestedByPasswordAndHiddenKeyboardPromptsOnly) {
  struct Case {
    std::string user, password;
    bool ok;
    std::string auth_message;
  };
  const std::vector<Case> cases{
      {"pw", "secret pw", true, "Authentication succeeded; SSH session can be established."},
      {"pw", "wrong", false, "Password authentication was rejected by the server."},
      // A round without prompts, then the hidden password prompt.
      {"hidden", "secret pw", true,
       "Authentication succeeded via keyboard-interactive; SSH session can be established."},
      // Its second question shows what is typed: the password is not given to it.
      {"kbd", "secret pw", false,
       "keyboard-interactive authentication asks a question that shows what is typed; the password is only given "
       "to hidden prompts."},
  };
  for (const auto& c : cases) {
    const auto report = run_ssh_diagnostics(tab(scripted(c.user, c.password)));
    EXPECT_EQ(report.ok, c.ok) << c.user;
    EXPECT_EQ(ids(report), c.ok ? "config,dns,tcp,credential,handshake,methods,auth,shell"
                                : "config,dns,tcp,credential,handshake,methods,auth")
        << c.user;
    const auto auth = std::find_if(report.steps.begin(), report.steps.end(), [](auto& s) { return s.id == "auth"; });
    ASSERT_NE(auth, report.steps.end()) << c.user << ": " << last(report).message;
    EXPECT_EQ(auth->message, c.auth_message) << c.user;
    EXPECT_EQ(report.steps[3].message, "Password field is filled.");
    EXPECT_EQ(report.authMethods, (std::vector<std::string>{"password", "keyboard-interactive"})) << c.user;
    for (const auto& step : report.steps) EXPECT_EQ(step.message.find(c.password), std::string::npos) << step.id;
  }
}

TEST_F(SshDiagnoseTest, AFailingStepEndsTheRunWithItsFinding) {
  ScopedEnv env("USER", "");
  const std::string home = std::getenv("HOME");
  std::ofstream(home + "/KEY.PPK") << "PuTTY-User-Key-File-3: ssh-ed25519\n";
  const int closed = free_loopback_port();
  struct Case {
    std::string name;
    Json config;
    std::string steps, message;
  };
  const std::vector<Case> cases{
      {"blank host", {{"sshHost", "  "}}, "config", "SSH host is empty."},
      {"closed port", {{"sshHost", "127.0.0.1"}, {"sshPort", closed}, {"sshPassword", "x"}}, "config,dns,tcp",
       "Failed to connect TCP " + std::to_string(closed) + ": Connection refused"},
      {"no password", keyed({{"sshAuthMethod", "keyboard-interactive"}}), "config,dns,tcp,credential",
       "Password is empty."},
      {"none without password", keyed({{"sshAuthMethod", "none"}}), "config,dns,tcp,credential", "Password is empty."},
      {"missing key", keyed({{"sshAuthMethod", "key"}, {"sshPrivateKeyPath", " ~/absent "}}), "config,dns,tcp,credential",
       "Private key file does not exist: " + home + "/absent"},
      {"PuTTY key", keyed({{"sshAuthMethod", "key"}, {"sshPrivateKeyPath", "~/KEY.PPK"}}), "config,dns,tcp,credential",
       "Private key is in PuTTY .ppk format and cannot be used: " + home +
           "/KEY.PPK. Convert it to OpenSSH format via PuTTYgen (Conversions > Export OpenSSH key)."},
      {"unlisted host key", keyed({{"sshHostKeyFingerprint", " "}, {"sshPassword", "x"}}),
       "config,dns,tcp,credential,handshake", "SSH handshake failed: the host key is not trusted (SSH_HOST_KEY_UNTRUSTED:"},
      {"another host key", keyed({{"sshHostKeyFingerprint", peers_->scripted_fingerprint}, {"sshPassword", "x"}}),
       "config,dns,tcp,credential,handshake", "SSH handshake failed: the host key is not trusted (SSH_HOST_KEY_CHANGED:"},
  };
  for (const auto& c : cases) {
    const auto report = run_ssh_diagnostics(tab(c.config));
    EXPECT_FALSE(report.ok) << c.name;
    EXPECT_EQ(ids(report), c.steps) << c.name;
    EXPECT_EQ(last(report).status, DiagnoseStatus::error) << c.name;
    EXPECT_EQ(last(report).message.substr(0, c.message.size()), c.message) << c.name << ": " << last(report).message;
    EXPECT_TRUE(report.authMethods.empty()) << c.name;
  }
  const auto blank_user = run_ssh_diagnostics(tab({{"sshHost", "127.0.0.1"}, {"sshPort", closed}}));
  EXPECT_EQ(blank_user.steps[0].message, "User root, port " + std::to_string(closed) + ", authentication: password.");
}

// Behind a jump host the diagnosis goes through it, trusting each hop by the
// tab's saved fingerprints.
TEST_F(SshDiagnoseTest, AJumpHostIsGoneThroughWithTheSavedFingerprints) {
  const std::string jump = "jump-diag@127.0.0.1:" + std::to_string(peers_->scripted_port);
  Json config = scripted("echo-diag", "secret pw");
  config["sshJumpHost"] = jump;
  config["sshJumpHostKeyFingerprint"] = peers_->scripted_fingerprint;
  const auto report = run_ssh_diagnostics(tab(config));
  EXPECT_TRUE(report.ok) << last(report).message;
  EXPECT_EQ(ids(report), "config,dns,tcp,credential,handshake,methods,auth,shell");
  EXPECT_TRUE(peers_->scripted->wait_line("closed jump-diag")) << "the jump host was used";

  config["sshJumpHostKeyFingerprint"] = " ";
  const auto untrusted = run_ssh_diagnostics(tab(config));
  EXPECT_EQ(ids(untrusted), "config,dns,tcp,credential,handshake");
  EXPECT_EQ(last(untrusted).message, "SSH handshake failed: the host key is not trusted (SSH_HOST_KEY_UNTRUSTED:" +
                                         peers_->scripted_fingerprint + ":jump host #1 (127.0.0.1:" +
                                         std::to_string(peers_->scripted_port) + "))");
}

// The command answers on the blocking pool, in the report's own keys.
TEST_F(SshDiagnoseTest, TheCommandAnswersTheReport) {
  const int closed = free_loopback_port();
  const auto answer = call("ssh_diagnose", Json{{"config", Json{{"id", "d"}, {"name", "d"}, {"shellType", "ssh"},
                                                               {"sshHost", "127.0.0.1"}, {"sshPort", closed}}}});
  ASSERT_EQ(answer.outcome, bridge::Outcome::ok) << answer.json;
  const Json report = Json::parse(answer.json);
  EXPECT_EQ(answer.json.rfind(R"({"ok":false,"elapsedMs":)", 0), 0u) << answer.json;
  EXPECT_LT(answer.json.find(R"("authMethods":[],"steps":[)"), std::string::npos) << answer.json;
  EXPECT_EQ(report.at("steps").size(), 3u);
  EXPECT_EQ(report.at("steps")[2].at("status"), "error");
  EXPECT_EQ(call("ssh_diagnose", Json::object()).outcome, bridge::Outcome::bad_arguments);
}

}  // namespace
}  // namespace corvix::testing
