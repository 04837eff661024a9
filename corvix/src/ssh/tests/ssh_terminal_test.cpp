// SSH terminals end to end through the dispatcher against real OpenSSH
// servers on loopback: host-key trust, sign-in, the shell, jump chains, agent
// forwarding, and a silent server that must stall nobody else.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "child_process.h"
#include "sshd_peer.h"
#include "state/tab_config.h"
#include "platform/credential_store.h"
#include "ssh/connection/authenticate.h"
#include "ssh/session/ssh_session.h"
#include "ssh/session/ssh_sessions.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"
#include "terminal/terminal_services.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;

// A write that another tab's connect stalled would wait out that connect's
// time-out (seconds); a loaded machine alone can take a tenth of a second.
constexpr auto kQuickWrite = 1s;
using testing::ChildProcess;
using testing::current_user;
using testing::keygen;
using testing::run;
using testing::read_text;
using testing::Sshd;
using testing::TerminalTest;

// The message of a failed answer; empty for a success.
std::string error_of(const bridge::Answer& answer) {
  if (answer.outcome == bridge::Outcome::ok) return "";
  return Json::parse(answer.json).get<std::string>();
}

// Three servers with different host keys and the user's keys, made once.
struct Peers {
  testing::TempFolder folder;
  std::filesystem::path key, encrypted_key, pem_key;
  std::unique_ptr<Sshd> target, jump1, jump2;

  Peers() {
    key = folder / "id_ed25519";
    encrypted_key = folder / "id_encrypted";
    pem_key = folder / "id_pem";
    keygen(key);
    keygen(encrypted_key, {"-N", "pass phrase"});
    keygen(pem_key, {"-t", "ecdsa", "-m", "PEM", "-N", "pem pass"});
    std::ofstream(folder / "authorized_keys") << read_text(key.string() + ".pub") << read_text(encrypted_key.string() + ".pub")
                                              << read_text(pem_key.string() + ".pub");
    target = std::make_unique<Sshd>(folder / "target", folder / "authorized_keys");
    jump1 = std::make_unique<Sshd>(folder / "jump1", folder / "authorized_keys");
    jump2 = std::make_unique<Sshd>(folder / "jump2", folder / "authorized_keys");
  }
};


class SshTerminalTest : public TerminalTest {
 protected:
  static void SetUpTestSuite() { peers_ = new Peers(); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }

  void SetUp() override {
    ASSERT_GT(peers_->target->port, 0) << "sshd did not start";
    std::filesystem::create_directories(home_ / ".ssh");
  }

  // A key sign-in to `server` that trusts its host key.
  Json ssh_config(const Sshd& server, Json extra = Json::object()) {
    Json config{{"sshHost", "127.0.0.1"},
                {"sshPort", server.port},
                {"sshUser", user_},
                {"sshAuthMethod", "key"},
                {"sshPrivateKeyPath", peers_->key.string()},
                {"sshHostKeyFingerprint", server.fingerprint}};
    config.update(extra);
    return config;
  }
  bool wait_state(const std::string& tab, const std::string& state, std::chrono::milliseconds limit = 15s) {
    return events_.wait([&] {
      for (const auto& e : events_.of_tab(tab))
        if (e.name == "terminal:state" && e.payload.value("state", "") == state) return true;
      return false;
    }, limit);
  }
  // Writes `command` and waits for `expected` in the output.
  bool shell(const std::string& tab, const std::string& command, const std::string& expected) {
    write(tab, command + "\r");
    return events_.wait_output(tab, expected);
  }

  static inline Peers* peers_ = nullptr;
  const std::string user_ = current_user();
};

TEST_F(SshTerminalTest, ShellThroughTheBridgeCarriesTextSizeAndExitStatus) {
  ASSERT_EQ(create("s", "ssh", ssh_config(*peers_->target)).json, "true");
  const auto first = events_.of_tab("s");
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0].payload.value("state", ""), "connecting");
  EXPECT_EQ(first[1].payload.value("state", ""), "connected");

  // 20000 three-byte characters cross many reads; not one may be torn.
  ASSERT_TRUE(shell("s", "printf '\\344\\270\\255%.0s' $(seq 20000); echo; echo utf8-$((1+1))", "utf8-2"))
      << events_.output("s");
  const std::string out = events_.output("s");
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "a character was cut";
  std::size_t count = 0;
  for (std::size_t at = out.find("\xE4\xB8\xAD"); at != std::string::npos; at = out.find("\xE4\xB8\xAD", at + 3)) ++count;
  EXPECT_GE(count, 20000u);

  ASSERT_EQ(call("terminal_resize", Json{{"tabId", "s"}, {"cols", 101}, {"rows", 33}}).json, "null");
  ASSERT_TRUE(shell("s", "stty size", "33 101")) << events_.output("s");

  write("s", "exit 5\r");
  ASSERT_TRUE(wait_state("s", "disconnected"));
  const auto all = events_.of_tab("s");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].name, "terminal:exit");
  EXPECT_EQ(all[all.size() - 2].payload, (Json{{"tabId", "s"}, {"exitCode", 5}}));
  EXPECT_EQ(error_of(call("terminal_write", Json{{"tabId", "s"}, {"data", "x"}})), "SSH write channel is closed");
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "s"}}).json, "true");
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "s"}, {"data", "x"}}).json, "null");
}

TEST_F(SshTerminalTest, DestroyEndsTheChannelWithoutFurtherEvents) {
  ASSERT_EQ(create("d", "ssh", ssh_config(*peers_->target)).json, "true");
  ASSERT_TRUE(shell("d", "echo $((6*7))", "42"));
  const auto closed = [&] {
    const std::string log = read_text(peers_->target->dir / "sshd.log");
    // Its channel closed, or the whole connection said goodbye to.
    std::size_t n = 0;
    for (const std::string mark : {"Close session:", "Received disconnect from"})
      for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
  };
  const std::size_t closed_before = closed();
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "d"}}).json, "true");
  const auto count = events_.of_tab("d").size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events_.of_tab("d").size(), count);
  // The server saw the session end.
  EXPECT_TRUE(events_.wait([&] { return closed() > closed_before; })) << "the server's session ended";
}

TEST_F(SshTerminalTest, HostKeyTrustFromTheTabOrKnownHosts) {
  const Sshd& server = *peers_->target;
  const std::string fp = server.fingerprint;
  const std::string entry_host = "[127.0.0.1]:" + std::to_string(server.port);
  const std::string other_key = [&] {
    keygen(data_.root() / "other");
    const std::string line = read_text(data_.root() / "other.pub");
    return line.substr(0, line.rfind(' '));
  }();
  const std::string other_fp = [&] {
    const std::string listed = run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (data_.root() / "other.pub").string()});
    return listed.substr(listed.find("SHA256:"), 50);
  }();
  struct Case {
    std::string name;
    std::optional<std::string> saved;
    std::string known_hosts;
    bool hashed;
    std::string expected;  // "true" or the error
  };
  const std::vector<Case> cases{
      {"nothing known", std::nullopt, "", false, "SSH_HOST_KEY_UNTRUSTED:" + fp + ":target host"},
      {"blank saved", " \t\n", "", false, "SSH_HOST_KEY_UNTRUSTED:" + fp + ":target host"},
      {"saved with blanks", "  " + fp + "\n", "", false, "true"},
      {"saved in other case", "sha256:" + fp.substr(7), "", false,
       "SSH_HOST_KEY_CHANGED:" + fp + ":target host:sha256:" + fp.substr(7)},
      {"saved with a tab and a line break", "\t" + fp + "\r\n", "", false, "true"},
      {"saved without its prefix", fp.substr(7), "", false, "SSH_HOST_KEY_CHANGED:" + fp + ":target host:" + fp.substr(7)},
      {"saved with padding", fp + "=", "", false, "SSH_HOST_KEY_CHANGED:" + fp + ":target host:" + fp + "="},
      {"plain entry", std::nullopt, entry_host + " " + server.host_key + "\n", false, "true"},
      {"hashed entry", std::nullopt, entry_host + " " + server.host_key + "\n", true, "true"},
      {"entry without port", std::nullopt, "127.0.0.1 " + server.host_key + "\n", false,
       "SSH_HOST_KEY_UNTRUSTED:" + fp + ":target host"},
      {"entry contradicts", std::nullopt, entry_host + " " + other_key + "\n", false,
       "SSH_HOST_KEY_CHANGED:" + fp + ":target host:" + other_fp},
      {"hashed entry contradicts", std::nullopt, "127.0.0.1 " + server.host_key + "\n" + entry_host + " " + other_key + "\n",
       true, "SSH_HOST_KEY_CHANGED:" + fp + ":target host:" + other_fp},
      {"saved beats known_hosts", "SHA256:AAAA", entry_host + " " + server.host_key + "\n", false,
       "SSH_HOST_KEY_CHANGED:" + fp + ":target host:SHA256:AAAA"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto known = home_ / ".ssh" / "known_hosts";
    std::ofstream(known) << c.known_hosts;
    if (c.hashed) run("/usr/bin/ssh-keygen", {"-H", "-f", known.string()});
    Json config = ssh_config(server);
    config.erase("sshHostKeyFingerprint");
    if (c.saved) config["sshHostKeyFingerprint"] = *c.saved;
    const std::string tab = "k" + std::to_string(n++);
    const auto answer = create(tab, "ssh", config);
    EXPECT_EQ(answer.json == "true" ? "true" : error_of(answer), c.expected);
    call("terminal_destroy", Json{{"tabId", tab}});
  }
}

TEST_F(SshTerminalTest, SignInFailuresNameTheStep) {
  const auto ppk = data_.root() / "key.PPK";
  std::ofstream(ppk) << "PuTTY-User-Key-File-3: ssh-ed25519\n";
  struct Case {
    std::string name;
    Json fields;
    std::string expected;  // "true", or the start of the error
  };
  const std::vector<Case> cases{
      {"encrypted key", {{"sshPrivateKeyPath", peers_->encrypted_key.string()}, {"sshPassphrase", "pass phrase"}}, "true"},
      {"pem key", {{"sshPrivateKeyPath", peers_->pem_key.string()}, {"sshPassphrase", "pem pass"}}, "true"},
      // The key method: the loader's refusal, without the path.
      {"wrong passphrase", {{"sshPrivateKeyPath", peers_->encrypted_key.string()}, {"sshPassphrase", "wrong"}},
       "Failed to load private key for target host: the key cannot be decoded (wrong passphrase or unsupported format)"},
      {"putty key", {{"sshPrivateKeyPath", ppk.string()}},
       "Failed to load private key for target host: the key cannot be decoded (wrong passphrase or unsupported format)"},
      {"missing key", {{"sshPrivateKeyPath", "~/nope"}}, "Failed to load private key for target host: No such file or directory"},
      {"blank key path", {{"sshPrivateKeyPath", "  "}}, "Failed to load private key for target host: No such file or directory"},
      // The automatic choice: its own checks of the path, then the loader's refusal with the path.
      {"automatic, wrong passphrase",
       {{"sshAuthMethod", nullptr}, {"sshPrivateKeyPath", peers_->encrypted_key.string()}, {"sshPassphrase", "wrong"}},
       "Failed to load private key for target host (" + peers_->encrypted_key.string() + "): the key cannot be decoded"},
      {"automatic, putty key", {{"sshAuthMethod", nullptr}, {"sshPrivateKeyPath", ppk.string()}},
       "Unsupported private key format for target host: "},
      {"automatic, missing key", {{"sshAuthMethod", nullptr}, {"sshPrivateKeyPath", "~/nope"}},
       "Private key file not found for target host: " + (home_ / "nope").string()},
      {"automatic, blank key path", {{"sshAuthMethod", nullptr}, {"sshPrivateKeyPath", " "}},
       "Private key path is empty for target host"},
      {"none refused", {{"sshAuthMethod", nullptr}, {"sshPrivateKeyPath", nullptr}},
       "Authentication failed for target host: username or credential is incorrect"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = ssh_config(*peers_->target);
    for (const auto& [key, value] : c.fields.items()) {
      if (value.is_null()) config.erase(key);
      else config[key] = value;
    }
    const std::string tab = "a" + std::to_string(n++);
    const auto answer = create(tab, "ssh", config);
    if (c.expected == "true") {
      EXPECT_EQ(answer.json, "true") << error_of(answer);
    } else {
      EXPECT_EQ(error_of(answer).substr(0, c.expected.size()), c.expected) << error_of(answer);
      EXPECT_EQ(error_of(answer).find("pass phrase"), std::string::npos);
    }
    call("terminal_destroy", Json{{"tabId", tab}});
  }
}

TEST_F(SshTerminalTest, JumpChainWithAFingerprintPerHop) {
  const Sshd& j1 = *peers_->jump1;
  const Sshd& j2 = *peers_->jump2;
  const std::string hops = "127.0.0.1:" + std::to_string(j1.port) + ", " + user_ + "@127.0.0.1:" + std::to_string(j2.port);
  const std::string second_hop = "jump host #2 (127.0.0.1:" + std::to_string(j2.port) + ")";
  Json config = ssh_config(*peers_->target, {{"sshJumpHost", hops}});

  // The second hop's key is not known yet: refused as a jump host.
  config["sshJumpHostKeyFingerprint"] = j1.fingerprint + ",";
  auto answer = create("j", "ssh", config);
  EXPECT_EQ(error_of(answer), "SSH_HOST_KEY_UNTRUSTED:" + j2.fingerprint + ":" + second_hop);

  // With both, it connects, twice in a row (a reconnect keeps the list).
  config["sshJumpHostKeyFingerprint"] = j1.fingerprint + "," + j2.fingerprint;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(create("j", "ssh", config).json, "true") << round;
    ASSERT_TRUE(shell("j", "echo chain-$((40+2))", "chain-42"));
  }
  EXPECT_NE(read_text(j2.dir / "sshd.log").find("direct-tcpip"), std::string::npos) << "the target was reached through hop 2";
  call("terminal_destroy", Json{{"tabId", "j"}});

  // One saved fingerprint still serves a one-hop chain; it cannot serve two different keys.
  Json one = ssh_config(*peers_->target, {{"sshJumpHost", "127.0.0.1:" + std::to_string(j1.port)},
                                          {"sshJumpHostKeyFingerprint", j1.fingerprint}});
  ASSERT_EQ(create("one", "ssh", one).json, "true");
  ASSERT_TRUE(shell("one", "echo one-hop-$((1+1))", "one-hop-2"));
  call("terminal_destroy", Json{{"tabId", "one"}});
  config["sshJumpHostKeyFingerprint"] = j1.fingerprint;
  EXPECT_EQ(error_of(create("two", "ssh", config)),
            "SSH_HOST_KEY_CHANGED:" + j2.fingerprint + ":" + second_hop + ":" + j1.fingerprint);
}

// The disconnect lines an sshd logged (LogLevel DEBUG1): "Received disconnect from A port P:11: TEXT".
std::vector<std::string> disconnects_logged(const Sshd& server) {
  std::vector<std::string> found;
  std::istringstream log(read_text(server.dir / "sshd.log"));
  for (std::string line; std::getline(log, line);)
    if (const auto at = line.find("Received disconnect from "); at != std::string::npos) found.push_back(line.substr(at));
  return found;
}

// Closing a tab says goodbye to the target and to every hop of its chain,
// the last hop first (the first one's end would cut the tunnel to the
// next), each with reason 11 (by application): none of them only sees its
// connection drop.
TEST_F(SshTerminalTest, ClosingATabDisconnectsEveryHopByApplication) {
  const Sshd& j1 = *peers_->jump1;
  const Sshd& j2 = *peers_->jump2;
  const Sshd& target = *peers_->target;
  const std::string one = "127.0.0.1:" + std::to_string(j1.port);
  const std::string two = "127.0.0.1:" + std::to_string(j2.port);
  struct Case {
    std::string hops, fingerprints;
    std::vector<const Sshd*> chain;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", {&target}},
           {one, j1.fingerprint, {&j1, &target}},
           {one + "," + two, j1.fingerprint + "," + j2.fingerprint, {&j1, &j2, &target}},
       }) {
    std::vector<std::size_t> before;
    for (const Sshd* server : c.chain) before.push_back(disconnects_logged(*server).size());
    const Json config = ssh_config(target, {{"sshJumpHost", c.hops}, {"sshJumpHostKeyFingerprint", c.fingerprints}});
    ASSERT_EQ(create("bye", "ssh", config).json, "true") << c.hops;
    ASSERT_TRUE(shell("bye", "echo bye-$((6*7))", "bye-42")) << c.hops;
    call("terminal_destroy", Json{{"tabId", "bye"}});
    for (std::size_t i = 0; i < c.chain.size(); ++i) {
      const bool told = testing::eventually([&] { return disconnects_logged(*c.chain[i]).size() > before[i]; }, 10s);
      EXPECT_TRUE(told) << "chain '" << c.hops << "': server " << i << " saw only its connection close";
      if (told) {
        EXPECT_NE(disconnects_logged(*c.chain[i]).back().find(":11: "), std::string::npos) << c.hops;
      }
    }
  }
}

// A connection lost under the shell (its server process killed): the first
// keystroke after is the writer's failure, logged once as a warning; later
// ones find the channel closed.
TEST_F(SshTerminalTest, TypingAfterALostConnectionWarnsOnce) {
  testing::LogCapture logs;
  ASSERT_EQ(create("lost", "ssh", ssh_config(*peers_->target)).json, "true");
  ASSERT_TRUE(shell("lost", "echo lost-$((2+3))", "lost-5"));
  write("lost", "kill -9 $PPID\r");
  ASSERT_TRUE(events_.wait([&] {
    for (const auto& e : events_.of_tab("lost"))
      if (e.name == "terminal:exit") return true;
    return false;
  }, 15s));
  const std::string warning = "[SSH] writer failed to write (tab=lost)";
  EXPECT_EQ(logs.level_of(warning), std::nullopt) << "nothing was typed yet";
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "lost"}, {"data", "a"}}).json, "null");
  EXPECT_EQ(logs.level_of(warning), log::Level::warn);
  EXPECT_EQ(error_of(call("terminal_write", Json{{"tabId", "lost"}, {"data", "b"}})), "SSH write channel is closed");
  const auto lines = logs.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1);
  call("terminal_destroy", Json{{"tabId", "lost"}});
}

TEST_F(SshTerminalTest, AgentForwardingReachesTheUsersAgent) {
  const auto socket = data_.root() / "agent.sock";
  ChildProcess agent("/usr/bin/ssh-agent", {"-D", "-a", socket.string()}, ChildProcess::Output::stderr_discarded);
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(socket); }));
  testing::ScopedEnv auth_sock("SSH_AUTH_SOCK", socket.string());
  run("/usr/bin/ssh-add", {"-q", peers_->key.string()});
  const std::string listed = run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", peers_->key.string() + ".pub"});
  const std::string key_fp = listed.substr(listed.find("SHA256:"), 50);

  ASSERT_EQ(create("ag", "ssh", ssh_config(*peers_->target, {{"sshAgentForward", true}})).json, "true");
  ASSERT_TRUE(shell("ag", "ssh-add -l -E sha256", key_fp)) << events_.output("ag");
  call("terminal_destroy", Json{{"tabId", "ag"}});

  ASSERT_EQ(create("na", "ssh", ssh_config(*peers_->target)).json, "true");
  ASSERT_TRUE(shell("na", "ssh-add -l; echo agent-status=$?", "agent-status=2")) << events_.output("na");
  call("terminal_destroy", Json{{"tabId", "na"}});

  // Forwarding on, but no agent at SSH_AUTH_SOCK: the server's channel is refused with the socket and the reason.
  testing::LogCapture logs;
  const auto missing = data_.root() / "no-agent.sock";
  testing::ScopedEnv no_agent("SSH_AUTH_SOCK", missing.string());
  ASSERT_EQ(create("gone", "ssh", ssh_config(*peers_->target, {{"sshAgentForward", true}})).json, "true");
  ASSERT_TRUE(shell("gone", "ssh-add -l; echo asked-$((1+1))", "asked-2")) << events_.output("gone");
  EXPECT_EQ(logs.level_of("[SSH] agent forwarding unavailable: " + missing.string() + ": No such file or directory"),
            log::Level::warn);
  call("terminal_destroy", Json{{"tabId", "gone"}});
}

// What the set-up of a tab's forwards could not do reaches the pane as
// "ssh:forward-problem", at the level of its log line: the remote forwards
// are asked for before "connected", the local listeners start after it.
TEST_F(SshTerminalTest, ForwardProblemsReachThePaneAroundConnected) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const Json forwards = Json::array({
      {{"id", "1"}, {"type", "remote"}, {"enabled", true}, {"localPort", 9}},
      {{"id", "2"}, {"type", "remote"}, {"enabled", true}, {"remoteHost", " 127.0.0.1 "}, {"remotePort", ntohs(address.sin_port)},
       {"localPort", 9}},
      {{"id", "3"}, {"type", "local"}, {"enabled", true}, {"localPort", ntohs(address.sin_port)}, {"remotePort", 22}},
      {{"id", "4"}, {"type", "Remote"}, {"enabled", true}, {"localPort", 9}},
  });
  testing::LogCapture logs;
  ASSERT_EQ(create("f", "ssh", ssh_config(*peers_->target, {{"sshPortForwards", forwards}})).json, "true");
  std::vector<std::string> seen;
  for (const auto& e : events_.of_tab("f")) {
    if (e.name == "terminal:state") seen.push_back(e.payload.at("state").get<std::string>());
    if (e.name != "ssh:forward-problem") continue;
    const std::string message = e.payload.at("message").get<std::string>();
    const std::string level = e.payload.at("level").get<std::string>();
    seen.push_back(level + " " + message.substr(0, message.find(": ")));
    EXPECT_EQ(logs.level_of("[SSH] " + message), level == "warn" ? log::Level::warn : log::Level::error) << message;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "connecting",
                      "warn remote forward without listen port skipped (tab=f)",
                      "error failed to request remote forward 127.0.0.1:" + port + " (tab=f)",
                      "connected",
                      "error failed to bind local forward 127.0.0.1:" + port + " (tab=f)",
                  }));
  bool in_use = false;
  for (const auto& e : events_.of_tab("f"))
    if (e.name == "ssh:forward-problem")
      in_use = in_use || e.payload.at("message").get<std::string>().ends_with(": Address already in use");
  EXPECT_TRUE(in_use);
  call("terminal_destroy", Json{{"tabId", "f"}});
  ::close(taken);
}

// The terminal commands where a key has no session, two sessions or a stale
// one, and a terminal created without a size.
TEST_F(SshTerminalTest, TerminalCommandsOnKeysWithoutOneOrWithTwoSessions) {
  const auto exec = [&](const std::string& tab) {
    const auto answer = call("ssh_exec", Json{{"tabId", tab}, {"command", "echo ran"}});
    return answer.outcome == bridge::Outcome::ok ? answer.json : error_of(answer);
  };
  // Without cols and rows, local and remote terminals are 80 x 24; a split-pane key is a key of its own.
  for (const auto& [tab, kind] : std::vector<std::pair<std::string, std::string>>{{"sz", "bash"}, {"sz:pane:2", "ssh"}}) {
    SCOPED_TRACE(tab);
    Json config = kind == "ssh" ? ssh_config(*peers_->target) : Json::object();
    config.update(Json{{"id", tab}, {"name", tab}, {"shellType", kind}});
    ASSERT_EQ(call("terminal_create", Json{{"tabId", tab}, {"config", config}}).json, "true");
    EXPECT_TRUE(shell(tab, "stty size", "24 80")) << events_.output(tab);
  }
  EXPECT_EQ(exec("sz"), "SSH session does not exist");
  EXPECT_EQ(exec("sz:pane:2"), "\"ran\\n\"");
  EXPECT_EQ(exec("SZ:pane:2"), "SSH session does not exist");  // letter case makes another tab
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "sz:pane:2"}, {"data", ""}}).json, "null");
  for (const std::string tab : {"sz", "sz:pane:2"}) call("terminal_destroy", Json{{"tabId", tab}});

  // An unknown key.
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "none"}}).json, "true");
  EXPECT_EQ(call("terminal_resize", Json{{"tabId", "none"}, {"cols", 90}, {"rows", 30}}).json, "null");
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "none"}, {"data", "x"}}).json, "null");

  // A local terminal and an SSH session under one key: neither start ends the
  // other; the first destroy ends the local one, the second the SSH session.
  ASSERT_EQ(create("both", "bash").json, "true");
  ASSERT_EQ(create("both", "ssh", ssh_config(*peers_->target)).json, "true");
  EXPECT_EQ(exec("both"), "\"ran\\n\"");
  write("both", "echo local-$((2+3))\r");
  EXPECT_TRUE(events_.wait_output("both", "local-5"));
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "both"}}).json, "true");
  EXPECT_EQ(exec("both"), "\"ran\\n\"");
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "both"}}).json, "true");
  EXPECT_EQ(exec("both"), "SSH session does not exist");

  // A second create of an SSH key ends the stale session first; when its
  // connect fails, the key is left without a session.
  testing::LogCapture logs;
  ASSERT_EQ(create("again", "ssh", ssh_config(*peers_->target)).json, "true");
  ASSERT_EQ(create("again", "ssh", ssh_config(*peers_->target)).json, "true");
  EXPECT_EQ(logs.level_of("[terminal_create] stale SSH session found for tab_id=again, destroying before recreate"),
            log::Level::warn);
  EXPECT_EQ(exec("again"), "\"ran\\n\"");
  const auto refused = create("again", "ssh", ssh_config(*peers_->target, {{"sshHostKeyFingerprint", "SHA256:AAAA"}}));
  EXPECT_TRUE(error_of(refused).starts_with("SSH_HOST_KEY_CHANGED:")) << error_of(refused);
  EXPECT_EQ(exec("again"), "SSH session does not exist");
  call("terminal_destroy", Json{{"tabId", "again"}});
}

// A server that hangs up before the key exchange: a plain failure, no trust dialog.
TEST_F(SshTerminalTest, AServerThatHangsUpBeforeTheKeyExchangeIsNoHostKeyQuestion) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::thread hang_up([listener] {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) ::close(client);
  });
  Json config = ssh_config(*peers_->target);
  config["sshPort"] = ntohs(address.sin_port);
  const std::string failure = error_of(create("hung", "ssh", config));
  hang_up.join();
  ::close(listener);
  EXPECT_TRUE(failure.starts_with("SSH connection failed: ")) << failure;
  EXPECT_EQ(failure.find("SSH_HOST_KEY"), std::string::npos) << failure;
}

// A server that takes the TCP connection and never speaks.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd_, 8);
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(SshTerminalTest, ASilentServerStallsNoOtherTab) {
  ASSERT_EQ(create("live", "ssh", ssh_config(*peers_->target)).json, "true");
  ASSERT_EQ(create("local", "bash").json, "true");
  SilentServer silent;

  auto stuck = std::make_shared<std::promise<bridge::Answer>>();
  auto stuck_answer = stuck->get_future();
  Json config{{"id", "stuck"}, {"name", "stuck"}, {"shellType", "ssh"}, {"sshHost", "127.0.0.1"},
              {"sshPort", silent.port()}, {"sshUser", user_}};
  dispatcher_.dispatch(bridge::Call{"terminal_create", Json{{"tabId", "stuck"}, {"config", config}}, {},
                                    [stuck](bridge::Answer a) { stuck->set_value(a); }});
  std::this_thread::sleep_for(200ms);
  for (const std::string tab : {"live", "local"}) {
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      write(tab, "echo " + tab + "-" + std::to_string(i) + "\r");
      EXPECT_LT(std::chrono::steady_clock::now() - start, kQuickWrite) << tab;
    }
    EXPECT_TRUE(events_.wait_output(tab, tab + "-4")) << tab;
  }
  ASSERT_EQ(stuck_answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(error_of(stuck_answer.get()).rfind("SSH connection failed: timed out", 0), 0u);
  call("terminal_destroy", Json{{"tabId", "live"}});
  call("terminal_destroy", Json{{"tabId", "local"}});
}

// Sign-in against a scripted server: prompts, their answers and a hostile loop.
class SshSignInTest : public TerminalTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempFolder();
    keygen(*folder_ / "host");
    const std::string listed = run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (*folder_ / "host.pub").string()});
    fingerprint_ = listed.substr(listed.find("SHA256:"), 50);
    server_ = new ChildProcess("/usr/bin/python3",
                               {"-W", "ignore", zembrik::testing::build_path(CORVIX_PEERS "/asyncssh_server.py"),
                                (*folder_ / "host").string()},
                               ChildProcess::Output::stdout_only);
    server_->wait_for([](const std::string& line) {
      port_ = std::atoi(line.c_str());
      return true;
    }, 30s);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  void SetUp() override { ASSERT_GT(port_, 0) << "the scripted server did not start"; }

  std::future<bridge::Answer> start(const std::string& tab, Json fields) {
    Json config{{"id", tab}, {"name", tab}, {"shellType", "ssh"}, {"sshHost", "127.0.0.1"}, {"sshPort", port_},
                {"sshHostKeyFingerprint", fingerprint_}};
    config.update(fields);
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(bridge::Call{"terminal_create", Json{{"tabId", tab}, {"config", config}}, {},
                                      [promise](bridge::Answer a) { promise->set_value(a); }});
    return future;
  }
  std::vector<Json> prompts(const std::string& tab) {
    std::vector<Json> out;
    for (const auto& e : events_.of_tab(tab))
      if (e.name == "ssh:auth-prompt") out.push_back(e.payload);
    return out;
  }
  std::string finish(std::future<bridge::Answer>& answer) {
    if (answer.wait_for(20s) != std::future_status::ready) return "no answer";
    const auto got = answer.get();
    return got.outcome == bridge::Outcome::ok ? got.json : error_of(got);
  }

  static inline testing::TempFolder* folder_ = nullptr;
  static inline ChildProcess* server_ = nullptr;
  static inline int port_ = 0;
  static inline std::string fingerprint_;
};

TEST_F(SshSignInTest, AMissingPasswordIsAskedForOnce) {
  auto answer = start("p", {{"sshUser", "pw"}, {"sshAuthMethod", "password"}});
  ASSERT_TRUE(events_.wait([&] { return !prompts("p").empty(); }));
  const Json asked = prompts("p").front();
  EXPECT_EQ(asked.at("label"), "target host");
  EXPECT_EQ(asked.at("name"), "Password required");
  EXPECT_EQ(asked.at("prompts"), Json::parse(R"([{"prompt":"Password","echo":false}])"));
  EXPECT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "p"}, {"responses", {"secret pw", "ignored"}}}).json, "null");
  EXPECT_EQ(finish(answer), "true");
  EXPECT_TRUE(events_.wait_output("p", "signed-in"));
  EXPECT_EQ(error_of(call("ssh_respond_auth_prompt", Json{{"tabId", "p"}, {"responses", nullptr}})),
            "No pending SSH authentication prompt for tab p");
  call("terminal_destroy", Json{{"tabId", "p"}});

  auto cancelled = start("c", {{"sshUser", "pw"}, {"sshAuthMethod", "password"}});
  ASSERT_TRUE(events_.wait([&] { return !prompts("c").empty(); }));
  call("ssh_respond_auth_prompt", Json{{"tabId", "c"}, {"responses", nullptr}});
  EXPECT_EQ(finish(cancelled), "Password entry cancelled for target host");

  auto wrong = start("w", {{"sshUser", "pw"}, {"sshPassword", "nope"}});
  EXPECT_EQ(finish(wrong), "Authentication failed for target host: username or credential is incorrect");
  EXPECT_TRUE(prompts("w").empty());
}

TEST_F(SshSignInTest, KeyboardInteractiveRoundsReachTheUserAndStopAtTheCap) {
  auto answer = start("k", {{"sshUser", "kbd"}, {"sshAuthMethod", " Keyboard "}, {"sshPassword", "not used"}});
  ASSERT_TRUE(events_.wait([&] { return !prompts("k").empty(); }));
  const Json asked = prompts("k").front();
  EXPECT_EQ(asked.at("name"), "Two factors");
  EXPECT_EQ(asked.at("instructions"), "Answer both");
  EXPECT_EQ(asked.at("prompts"), Json::parse(R"([{"prompt":"Code: ","echo":true},{"prompt":"Password: ","echo":false}])"));
  EXPECT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "k"}, {"responses", {"123456", "secret pw"}}}).json, "null");
  EXPECT_EQ(finish(answer), "true");
  EXPECT_EQ(prompts("k").size(), 1u) << "the round without prompts asks nothing";
  call("terminal_destroy", Json{{"tabId", "k"}});

  auto endless = start("e", {{"sshUser", "endless"}, {"sshAuthMethod", "2FA"}});
  EXPECT_EQ(finish(endless), "Keyboard-interactive authentication failed for target host: the server asked more than " +
                                 std::to_string(ssh::kMaxKeyboardRounds) + " rounds of questions");
  EXPECT_TRUE(prompts("e").empty());
}

// Saved passwords and the password dialog: what each method sends, the
// answers that cancel, and one dialog per hop of a chain.
TEST_F(SshSignInTest, PasswordsFromTheTabOrTheDialogHopByHop) {
  struct Saved {
    std::string tab;
    Json fields;
    std::string answer;
  };
  // The password method sends the saved password trimmed, the automatic choice as it was saved.
  for (const auto& c : std::vector<Saved>{
           {"trimmed", {{"sshAuthMethod", "password"}}, "true"},
           {"as-saved", Json::object(), "Authentication failed for target host: username or credential is incorrect"}}) {
    Json fields{{"sshUser", "pw"}, {"sshPassword", "  secret pw  "}};
    fields.update(c.fields);
    auto answer = start(c.tab, fields);
    EXPECT_EQ(finish(answer), c.answer) << c.tab;
    EXPECT_TRUE(prompts(c.tab).empty()) << c.tab;
    call("terminal_destroy", Json{{"tabId", c.tab}});
  }

  int n = 0;
  for (const Json& responses : {Json::array(), Json::array({""}), Json::array({"", "secret pw"})}) {
    const std::string tab = "cancel" + std::to_string(n++);
    auto answer = start(tab, {{"sshUser", "pw"}, {"sshAuthMethod", "password"}});
    ASSERT_TRUE(events_.wait([&] { return !prompts(tab).empty(); })) << responses;
    EXPECT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", tab}, {"responses", responses}}).json, "null");
    EXPECT_EQ(finish(answer), "Password entry cancelled for target host") << responses;
  }

  const std::string address = "127.0.0.1:" + std::to_string(port_);
  auto chain = start("hops", {{"sshUser", "echo-hops"}, {"sshAuthMethod", "password"}, {"sshJumpHost", "jump-hops@" + address},
                              {"sshJumpHostKeyFingerprint", fingerprint_}});
  std::vector<std::string> labels;
  for (std::size_t asked = 1; asked <= 2; ++asked) {
    ASSERT_TRUE(events_.wait([&] { return prompts("hops").size() >= asked; })) << asked;
    labels.push_back(prompts("hops").back().at("label").get<std::string>());
    EXPECT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "hops"}, {"responses", {"secret pw"}}}).json, "null");
  }
  EXPECT_EQ(finish(chain), "true");
  EXPECT_EQ(labels, (std::vector<std::string>{"jump host #1 (" + address + ")", "target host"}));
  call("terminal_destroy", Json{{"tabId", "hops"}});
}

// More connects wait for the user than the runtime has threads: none of them
// holds one, typing elsewhere stays quick, and closing a tab abandons its wait.
TEST_F(SshSignInTest, ConnectsWaitingForTheUserHoldNoRuntimeThread) {
  ASSERT_EQ(create("local", "bash").json, "true");
  const unsigned waiting = std::max(2u, std::thread::hardware_concurrency()) + 2;
  std::vector<std::future<bridge::Answer>> answers;
  for (unsigned i = 0; i < waiting; ++i)
    answers.push_back(start("w" + std::to_string(i), {{"sshUser", "pw"}, {"sshAuthMethod", "password"}}));
  ASSERT_TRUE(events_.wait([&] {
    for (unsigned i = 0; i < waiting; ++i)
      if (prompts("w" + std::to_string(i)).empty()) return false;
    return true;
  })) << "every connect reached its prompt";
  for (int i = 0; i < 5; ++i) {
    const auto begun = std::chrono::steady_clock::now();
    write("local", "echo typed-" + std::to_string(i) + "\r");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, kQuickWrite);
  }
  EXPECT_TRUE(events_.wait_output("local", "typed-4"));
  for (unsigned i = 0; i < waiting; ++i) call("terminal_destroy", Json{{"tabId", "w" + std::to_string(i)}});
  for (auto& answer : answers) EXPECT_EQ(finish(answer), "Interactive authentication prompt was dropped");
  EXPECT_EQ(error_of(call("ssh_respond_auth_prompt", Json{{"tabId", "w0"}, {"responses", {"late"}}})),
            "No pending SSH authentication prompt for tab w0");
  call("terminal_destroy", Json{{"tabId", "local"}});
}

// Typing and a size change while the connect waits for the user are kept
// and reach the shell once it runs; a connect that fails drops them.
TEST_F(SshSignInTest, InputWhileConnectingWaitsForTheShell) {
  auto answer = start("early", {{"sshUser", "echo"}, {"sshAuthMethod", "password"}});
  ASSERT_TRUE(events_.wait([&] { return !prompts("early").empty(); }));
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "early"}, {"data", "typed early\r"}}).json, "null");
  EXPECT_EQ(call("terminal_resize", Json{{"tabId", "early"}, {"cols", 91}, {"rows", 27}}).json, "null");
  for (std::size_t i = 1; i < ssh::SshSessionTable::kPendingWrites; ++i)
    ASSERT_EQ(call("terminal_write", Json{{"tabId", "early"}, {"data", ""}}).json, "null") << i;
  EXPECT_EQ(error_of(call("terminal_write", Json{{"tabId", "early"}, {"data", "x"}})), "SSH write channel is full");
  ASSERT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "early"}, {"responses", {"secret pw"}}}).json, "null");
  EXPECT_EQ(finish(answer), "true");
  EXPECT_TRUE(events_.wait_output("early", "echo:typed early")) << events_.output("early");
  write("early", "size\r");
  EXPECT_TRUE(events_.wait_output("early", "size:91x27")) << events_.output("early");
  call("terminal_destroy", Json{{"tabId", "early"}});

  auto failed = start("dropped", {{"sshUser", "echo"}, {"sshAuthMethod", "password"}});
  ASSERT_TRUE(events_.wait([&] { return !prompts("dropped").empty(); }));
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "dropped"}, {"data", "lost\r"}}).json, "null");
  ASSERT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "dropped"}, {"responses", nullptr}}).json, "null");
  EXPECT_EQ(finish(failed), "Password entry cancelled for target host");
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "dropped"}, {"data", "later\r"}}).json, "null");
}

// Whether the scripted server printed `line` `times` times.
bool printed(ChildProcess& server, const std::string& line, std::size_t times = 1) {
  std::size_t seen = 0;
  return server.wait_for([&](const std::string& got) { return got == line && ++seen >= times; });
}

// Closing a tab ends its target connection and every jump host's within the
// close limit; the connect and close log their steps at info level.
TEST_F(SshSignInTest, ClosingATabDisconnectsTheTargetAndEveryJumpHost) {
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  testing::LogCapture logs;
  auto answer = start("chain", {{"sshUser", "echo-chain"}, {"sshAuthMethod", "password"}, {"sshPassword", "secret pw"},
                                {"sshJumpHost", "jump-chain@" + address}, {"sshJumpHostKeyFingerprint", fingerprint_}});
  ASSERT_EQ(finish(answer), "true");
  ASSERT_TRUE(events_.wait_output("chain", "echo-ready"));
  const auto start_close = std::chrono::steady_clock::now();
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "chain"}}).json, "true");
  EXPECT_LT(std::chrono::steady_clock::now() - start_close, ssh::SshSession::kCloseLimit);
  EXPECT_TRUE(printed(*server_, "closed echo-chain"));
  EXPECT_TRUE(printed(*server_, "closed jump-chain"));

  for (const std::string& line : std::vector<std::string>{
           "[SSH] connecting to " + address + " via 1 jump host(s): jump-chain@" + address,
           "[SSH] connecting to jump host #1 " + address + " (user=jump-chain)",
           "[SSH] using password authentication for jump host #1 (" + address + ")",
           "[SSH] opening jump tunnel to " + address,
           std::string("[SSH] using password authentication for target host"),
           "[SSH] connected to " + address + " through 1 jump host(s)",
           std::string("[SSH] channel opened"),
           std::string("[SSH] PTY requested (80x24)"),
           std::string("[SSH] shell requested; connection established"),
           std::string("[SSH] received close signal (tab=chain)"),
           std::string("[SSH] writer task exited (tab=chain)"),
           std::string("[SSH] session loop ended (tab=chain)"),
       })
    EXPECT_EQ(logs.level_of(line), log::Level::info) << line;

  // A shell that ends by itself: its end is logged the same way.
  auto direct = start("ends", {{"sshUser", "pw"}, {"sshAuthMethod", "password"}, {"sshPassword", "secret pw"}});
  ASSERT_EQ(finish(direct), "true");
  ASSERT_TRUE(events_.wait([&] {
    for (const auto& e : events_.of_tab("ends"))
      if (e.name == "terminal:exit") return true;
    return false;
  }));
  // The session loop logs its end after the exit event.
  EXPECT_TRUE(logs.wait_for_line("[SSH] session loop ended (tab=ends)", std::chrono::seconds(10)));
  for (const std::string& line : std::vector<std::string>{"[SSH] connecting to " + address + " (user=pw)",
                                 "[SSH] TCP and handshake succeeded " + address, std::string("[SSH] channel EOF (tab=ends)"),
                                 std::string("[SSH] writer task exited (tab=ends)"),
                                 std::string("[SSH] session loop ended (tab=ends)")})
    EXPECT_EQ(logs.level_of(line), log::Level::info) << line;
  EXPECT_EQ(logs.level_of("[SSH] received close signal (tab=ends)"), std::nullopt);
  call("terminal_destroy", Json{{"tabId", "ends"}});
}

// At quit every session is closed within one limit, also when the server has
// stopped answering the cancels of their remote forwards.
// A data message of zero bytes from the server is no output event.
TEST_F(SshSignInTest, AZeroByteDataMessageMakesNoOutput) {
  auto answer = start("zero", {{"sshUser", "echo-zero"}, {"sshAuthMethod", "password"}, {"sshPassword", "secret pw"}});
  ASSERT_EQ(finish(answer), "true");
  ASSERT_TRUE(events_.wait_output("zero", "echo-ready"));
  write("zero", "empty\r");
  ASSERT_TRUE(events_.wait_output("zero", "after-empty")) << events_.output("zero");
  const std::string output = events_.output("zero");
  EXPECT_LT(output.find("before-empty"), output.find("after-empty")) << output;
  for (const auto& e : events_.of_tab("zero")) {
    if (e.name == "terminal:output") {
      EXPECT_FALSE(e.payload.at("data").get<std::string>().empty());
    }
  }
  call("terminal_destroy", Json{{"tabId", "zero"}});
}

TEST_F(SshSignInTest, QuitClosesEverySessionWithinTheLimit) {
  const Json forwards = Json::array({{{"id", "r"}, {"type", "remote"}, {"enabled", true}, {"remotePort", 0}, {"localPort", 9}}});
  for (const std::string& tab : std::vector<std::string>{"q1", "q2"}) {
    auto answer = start(tab, {{"sshUser", "echo-quit"}, {"sshAuthMethod", "password"}, {"sshPassword", "secret pw"},
                              {"sshPortForwards", forwards}});
    ASSERT_EQ(finish(answer), "true") << tab;
    ASSERT_TRUE(events_.wait_output(tab, "echo-ready")) << tab;
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(server_->pid()), SIGSTOP), 0);
  const auto start_close = std::chrono::steady_clock::now();
  TerminalServices::of(app_).ssh().close_all();
  const auto took = std::chrono::steady_clock::now() - start_close;
  ::kill(static_cast<pid_t>(server_->pid()), SIGCONT);
  EXPECT_LT(took, ssh::SshSession::kCloseLimit + 1s);
  EXPECT_GT(took, ssh::SshSession::kCloseLimit - 1s) << "the cancel was waited for";
  EXPECT_TRUE(printed(*server_, "closed echo-quit", 2)) << "both sessions were closed";
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "q1"}, {"data", "x"}}).json, "null") << "no session is left";
}

// Under a real Secret Service (tests/peers/with-secret-service.sh): the
// password typed at the prompt reaches the store and no file, and the next
// connect of the tab uses it without asking.
TEST_F(SshSignInTest, APromptedPasswordIsSavedInTheCredentialStoreOnly) {
  auto service = platform::open_secret_service();
  if (!service) GTEST_SKIP() << "no Secret Service: " << service.error();
  store::use_credential_store(std::move(service).value());
  const Json fields{{"sshUser", "pw"}, {"sshAuthMethod", "password"}};
  auto answer = start("saved", fields);
  ASSERT_TRUE(events_.wait([&] { return !prompts("saved").empty(); }));
  ASSERT_EQ(call("ssh_respond_auth_prompt", Json{{"tabId", "saved"}, {"responses", {"secret pw"}}}).json, "null");
  EXPECT_EQ(finish(answer), "true");
  call("terminal_destroy", Json{{"tabId", "saved"}});

  auto reader = platform::open_secret_service();
  ASSERT_TRUE(reader);
  const auto stored = reader.value()->read("com.zembrik.corvix", "ssh-password:saved");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored.value(), std::optional<std::string>("secret pw"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.root())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_text(entry.path()).find("secret pw"), std::string::npos) << entry.path();
    }
  }

  auto again = start("saved", fields);
  EXPECT_EQ(finish(again), "true");
  EXPECT_EQ(prompts("saved").size(), 1u) << "the saved password was used";
  call("terminal_destroy", Json{{"tabId", "saved"}});
  ASSERT_TRUE(reader.value()->remove("com.zembrik.corvix", "ssh-password:saved"));
  store::use_credential_store(nullptr);
}

}  // namespace
}  // namespace corvix
