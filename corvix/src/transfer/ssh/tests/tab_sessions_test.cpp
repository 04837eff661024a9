// SSH tabs through the dispatcher while their sessions change under them: a
// reconnect under the same tab id while a transfer still runs on the old
// session, a server that stops reading one tab's input while other tabs go
// on, and a server whose listings never end. A loopback OpenSSH and scripted
// asyncssh servers.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "child_process.h"
#include "sshd_peer.h"
#include "tests/support/build_path.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

using testing::read_text;

class TabSessionsTest : public testing::TerminalTest {
 protected:
  static void SetUpTestSuite() {
    sshd_ = new testing::KeyedSshd();
    testing::keygen(sshd_->folder / "host");
    const std::string listed =
        testing::run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (sshd_->folder / "host.pub").string()});
    scripted_fingerprint_ = listed.substr(listed.find("SHA256:"), 50);
    scripted_ = new ChildProcess("/usr/bin/python3",
                                 {"-W", "ignore", zembrik::testing::build_path(CORVIX_PEERS "/asyncssh_server.py"),
                                  (sshd_->folder / "host").string()});
    scripted_->wait_for([](const std::string& line) {
      scripted_port_ = std::atoi(line.c_str());
      return true;
    }, 30s);
    fs::create_directories(hostile_root());
    hostile_ = new ChildProcess("/usr/bin/python3",
                                {"-W", "ignore", zembrik::testing::build_path(CORVIX_PEERS "/hostile_sftp.py"),
                                 (sshd_->folder / "host").string(), hostile_root().string()});
    hostile_->wait_for([](const std::string& line) {
      hostile_port_ = std::atoi(line.c_str());
      return true;
    }, 30s);
  }
  static void TearDownTestSuite() {
    delete hostile_;
    delete scripted_;
    delete sshd_;
  }
  static fs::path hostile_root() { return sshd_->folder / "hostile-root"; }
  void SetUp() override {
    ASSERT_GT(sshd_->server->port, 0) << "sshd did not start";
    ASSERT_GT(scripted_port_, 0) << "the scripted server did not start";
  }
  void TearDown() override { call("sftp_set_speed_limit", Json{{"bytesPerSecond", 0}}); }

  Json sshd_config() const {
    return Json{{"sshHost", "127.0.0.1"},
                {"sshPort", sshd_->server->port},
                {"sshUser", testing::current_user()},
                {"sshAuthMethod", "key"},
                {"sshPrivateKeyPath", sshd_->key.string()},
                {"sshHostKeyFingerprint", sshd_->server->fingerprint}};
  }
  std::size_t count(const std::string& tab, const std::function<bool(const testing::Event&)>& which) const {
    std::size_t n = 0;
    for (const auto& e : events_.of_tab(tab)) n += which(e) ? 1 : 0;
    return n;
  }

  static inline testing::KeyedSshd* sshd_ = nullptr;
  static inline ChildProcess* scripted_ = nullptr;
  static inline int scripted_port_ = 0;
  static inline std::string scripted_fingerprint_;
  static inline ChildProcess* hostile_ = nullptr;
  static inline int hostile_port_ = 0;
};

// The old session stays alive for the transfer that holds it, but neither
// that transfer's progress nor its shell's end reaches the new pane.
TEST_F(TabSessionsTest, AReplacedSessionsLateEventsStayOffTheNewPane) {
  const fs::path remote = data_.root() / "remote";
  fs::create_directories(remote);
  std::string data(2 << 20, '\0');
  std::mt19937 gen(5);
  for (auto& c : data) c = static_cast<char>(gen());
  std::ofstream(remote / "big", std::ios::binary) << data;

  ASSERT_EQ(create("g", "ssh", sshd_config()).json, "true");
  write("g", "echo old-$((2+3))\r");
  ASSERT_TRUE(events_.wait_output("g", "old-5")) << events_.output("g");
  // The old shell ends on its own while the transfer still holds its session.
  write("g", "sleep 2; exit 7\r");
  ASSERT_EQ(call("sftp_set_speed_limit", Json{{"bytesPerSecond", 512 * 1024}}).json, "null");

  auto done = std::make_shared<std::promise<bridge::Answer>>();
  auto answer = done->get_future();
  const Json download{{"tabId", "g"}, {"remotePath", (remote / "big").string()},
                      {"localPath", (data_.root() / "big").string()}, {"opId", "late"}};
  dispatcher_.dispatch(bridge::Call{"sftp_download", download, {}, [done](bridge::Answer a) { done->set_value(a); }});
  const auto progress = [](const testing::Event& e) {
    return e.name == "sftp:op-progress" && e.payload.value("opId", "") == "late" && e.payload.value("doneBytes", 0) > 0;
  };
  ASSERT_TRUE(events_.wait([&] { return count("g", progress) > 0; }));

  ASSERT_EQ(create("g", "ssh", sshd_config()).json, "true");
  const std::size_t at_reconnect = count("g", progress);
  ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the transfer ended before the reconnect";
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer.get().json, "null");
  EXPECT_TRUE(read_text(data_.root() / "big") == data) << "the old session went before its transfer ended";
  EXPECT_EQ(count("g", progress), at_reconnect);

  EXPECT_EQ(count("g", [](const testing::Event& e) { return e.name == "terminal:exit"; }), 0u);
  EXPECT_EQ(count("g", [](const testing::Event& e) {
              return e.name == "terminal:state" && e.payload.value("state", "") == "disconnected";
            }), 0u);
  write("g", "echo new-$((3+4))\r");
  EXPECT_TRUE(events_.wait_output("g", "new-7")) << events_.output("g");
  call("terminal_destroy", Json{{"tabId", "g"}});
}

// A new terminal for a tab forgets the remote folders the old one made: an
// upload after a reconnect makes a folder deleted meanwhile again, on both roads.
TEST_F(TabSessionsTest, ANewTerminalForgetsTheRemoteFoldersItMade) {
  for (const std::string protocol : {"sftp", "scp"}) {
    SCOPED_TRACE(protocol);
    Json config = sshd_config();
    config["sshFileProtocol"] = protocol;
    const fs::path local = data_.root() / ("up-" + protocol);
    std::ofstream(local) << "payload";
    const fs::path folder = data_.root() / ("made-" + protocol) / "deep";
    const auto upload = [&](const std::string& name) {
      return call("sftp_upload", Json{{"tabId", "d"}, {"localPath", local.string()},
                                      {"remotePath", (folder / name).string()}}).json;
    };
    ASSERT_EQ(create("d", "ssh", config).json, "true");
    ASSERT_EQ(upload("first"), "null");
    fs::remove_all(folder.parent_path());
    ASSERT_EQ(create("d", "ssh", config).json, "true");
    EXPECT_EQ(upload("second"), "null");
    EXPECT_EQ(read_text(folder / "second"), "payload");
    call("terminal_destroy", Json{{"tabId", "d"}});
  }
}

// An operation id is trimmed; one that is absent, empty or blank gives a
// transfer without a single event.
TEST_F(TabSessionsTest, OnlyAnOperationIdWithTextGetsProgress) {
  ASSERT_EQ(create("p", "ssh", sshd_config()).json, "true");
  const fs::path local = data_.root() / "op-source";
  std::ofstream(local) << "progress";
  const auto upload = [&](const Json& op_id, const std::string& name) {
    Json args{{"tabId", "p"}, {"localPath", local.string()}, {"remotePath", (data_.root() / name).string()}};
    if (!op_id.is_discarded()) args["opId"] = op_id;
    return call("sftp_upload", args).json;
  };
  ASSERT_EQ(upload(Json(Json::value_t::discarded), "none"), "null");
  ASSERT_EQ(upload(nullptr, "null"), "null");
  ASSERT_EQ(upload("", "empty"), "null");
  ASSERT_EQ(upload("   ", "blank"), "null");
  ASSERT_EQ(upload("  op-1  ", "trimmed"), "null");
  const auto progress = [&] {
    std::vector<Json> found;
    for (const auto& e : events_.of_tab("p"))
      if (e.name == "sftp:op-progress") found.push_back(e.payload);
    return found;
  };
  // Events arrive in order: once op-1's last one is in, an earlier one would be too.
  ASSERT_TRUE(events_.wait([&] {
    const auto found = progress();
    return !found.empty() && found.back().value("doneBytes", 0) == 8;
  }));
  for (const Json& event : progress()) EXPECT_EQ(event.value("opId", ""), "op-1") << event.dump();
  EXPECT_EQ(progress().front().value("current", ""), "op-source");
  call("terminal_destroy", Json{{"tabId", "p"}});
}

// The scripted server never reads the stuck tab's input, so its window runs
// out: that tab's input waits, typing into it still answers at once, another
// tab's keystrokes and listings go through, and closing the stuck tab ends soon.
TEST_F(TabSessionsTest, AStalledReaderHoldsOnlyItsOwnTab) {
  ASSERT_EQ(create("live", "ssh", sshd_config()).json, "true");
  const Json stuck_config{{"sshHost", "127.0.0.1"},      {"sshPort", scripted_port_},
                          {"sshUser", "stall"},          {"sshAuthMethod", "password"},
                          {"sshPassword", "secret pw"}, {"sshHostKeyFingerprint", scripted_fingerprint_}};
  ASSERT_EQ(create("stuck", "ssh", stuck_config).json, "true");
  ASSERT_TRUE(events_.wait_output("stuck", "stalled"));

  // Well past the server's window of 2 MiB.
  const std::string piece(64 * 1024, 'x');
  for (int i = 0; i < 48; ++i) {
    const auto wrote = call_within("terminal_write", Json{{"tabId", "stuck"}, {"data", piece}}, 5s);
    ASSERT_TRUE(wrote) << "typing into the stuck tab waited, piece " << i;
    ASSERT_EQ(wrote->json, "null");
  }
  const fs::path folder = data_.root() / "listed";
  fs::create_directories(folder / "sub");
  for (int round = 0; round < 3; ++round) {
    const std::string mark = "live-" + std::to_string(round) + "-$((6*7))";
    write("live", "echo " + mark + "\r");
    EXPECT_TRUE(events_.wait_output("live", "live-" + std::to_string(round) + "-42")) << events_.output("live");
    const auto listed = call_within("sftp_list", Json{{"tabId", "live"}, {"path", folder.string()}}, 10s);
    ASSERT_TRUE(listed) << "a listing on another tab waited";
    EXPECT_NE(listed->json.find("\"sub\""), std::string::npos) << listed->json;
  }

  const auto started = std::chrono::steady_clock::now();
  const auto closed = call_within("terminal_destroy", Json{{"tabId", "stuck"}}, 10s);
  ASSERT_TRUE(closed) << "closing the stuck tab did not end";
  EXPECT_EQ(closed->json, "true");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  write("live", "echo after-$((5*5))\r");
  EXPECT_TRUE(events_.wait_output("live", "after-25"));
  call("terminal_destroy", Json{{"tabId", "live"}});
}

// Listings on a server that answers every READDIR with an empty NAME hold
// only their own tab: the program's quick commands and another tab's listing
// answer within a second, calls past the tab's room are refused at once, and
// closing the tab answers its calls as aborted and ends the SFTP sessions that
// its running calls held.
TEST_F(TabSessionsTest, EndlessListingsHoldOnlyTheirTab) {
  ASSERT_GT(hostile_port_, 0) << "the hostile server did not start";
  ASSERT_EQ(create("live", "ssh", sshd_config()).json, "true");
  const Json hostile_config{{"sshHost", "127.0.0.1"},      {"sshPort", hostile_port_},
                            {"sshUser", "pw"},             {"sshAuthMethod", "password"},
                            {"sshPassword", "secret pw"}, {"sshHostKeyFingerprint", scripted_fingerprint_}};
  ASSERT_EQ(create("hostile", "ssh", hostile_config).json, "true");
  const fs::path sftp_log = hostile_root() / "sftp.log";
  const auto sessions = [&](const std::string& event) {
    const std::string text = testing::read_text(sftp_log);
    std::size_t n = 0;
    for (auto at = text.find(event); at != std::string::npos; at = text.find(event, at + 1)) ++n;
    return n;
  };
  const std::size_t started_before = sessions("started");

  std::vector<std::future<bridge::Answer>> endless;
  const auto list_endless = [&] {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    endless.push_back(promise->get_future());
    dispatcher_.dispatch(bridge::Call{"sftp_list", Json{{"tabId", "hostile"}, {"path", "/empty-slow"}}, {},
                                      [promise](bridge::Answer a) { promise->set_value(a); }});
  };
  for (int i = 0; i < 16; ++i) list_endless();

  const fs::path folder = data_.root() / "listed";
  fs::create_directories(folder / "sub");
  for (int round = 0; round < 3; ++round) {
    const auto version = call_within("app_version", Json::object(), 1s);
    ASSERT_TRUE(version) << "app_version waited behind the endless listings";
    EXPECT_EQ(version->json, "\"1.0.415\"");
    ASSERT_TRUE(call_within("store_get", Json::object(), 1s)) << "store_get waited behind the endless listings";
    ASSERT_TRUE(call_within("terminal_ack", Json{{"tabId", "live"}, {"chars", 0}}, 1s)) << "terminal_ack waited";
    const auto listed = call_within("sftp_list", Json{{"tabId", "live"}, {"path", folder.string()}}, 1s);
    ASSERT_TRUE(listed) << "a listing on another tab waited";
    EXPECT_NE(listed->json.find("\"sub\""), std::string::npos) << listed->json;
  }
  for (auto& answer : endless) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "a listing ended";
  // The tab's running calls each hold an SFTP session on the server.
  ASSERT_TRUE(events_.wait([&] { return sessions("started") >= started_before + 4; }, 10s));

  // The tab's room holds 32 calls; the next one is refused at once.
  while (endless.size() < 32) list_endless();
  const auto refused = call_within("sftp_list", Json{{"tabId", "hostile"}, {"path", "/empty-slow"}}, 1s);
  ASSERT_TRUE(refused) << "a call past the tab's room waited";
  EXPECT_TRUE(refused->json.starts_with("\"busy: ")) << refused->json;

  const auto closing = std::chrono::steady_clock::now();
  const auto closed = call_within("terminal_destroy", Json{{"tabId", "hostile"}}, 10s);
  ASSERT_TRUE(closed) << "closing the hostile tab did not end";
  for (auto& answer : endless) {
    ASSERT_EQ(answer.wait_until(closing + 5s), std::future_status::ready) << "a listing outlived its tab";
    EXPECT_EQ(answer.get().json, "\"aborted: the tab was closed\"");
  }
  // The calls let go of what they held: the server sees every session end.
  EXPECT_TRUE(events_.wait([&] { return sessions("ended") == sessions("started"); }, 10s))
      << sessions("ended") << " of " << sessions("started") << " SFTP sessions ended";

  const auto after = call_within("sftp_list", Json{{"tabId", "live"}, {"path", folder.string()}}, 5s);
  ASSERT_TRUE(after);
  EXPECT_NE(after->json.find("\"sub\""), std::string::npos) << after->json;
  call("terminal_destroy", Json{{"tabId", "live"}});
}

}  // namespace
}  // namespace corvix
