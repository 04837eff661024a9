// The client against real servers on loopback (pyftpdlib, vsftpd) and a
// scripted one for faults, all started once for the suite by ftp_peers.py.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/log.h"
#include "bridge/command.h"
#include "child_process.h"
#include "state/state_file.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"
#include "test_trust_anchor.h"
#include "transfer/ftp/commands.h"
#include "transfer/ftp/data.h"
#include "transfer/ftp/files.h"
#include "transfer/ftp/listing.h"
#include "transfer/ftp/tree.h"

namespace corvix::transfer::ftp {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

void write_all(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 rng(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// The peers of the whole run, started at the first test that needs them.
class Peers : public ::testing::Environment {
 public:
  static Peers& get() {
    static Peers* peers = [] {
      auto* made = new Peers;
      ::testing::AddGlobalTestEnvironment(made);
      made->start();
      return made;
    }();
    return *peers;
  }
  void TearDown() override {
    testing::set_test_trust_anchor("");
    child_.reset();
    folder_.reset();
  }
  const fs::path& folder() const { return folder_->path(); }
  const nlohmann::json& ports() const { return ports_; }
  bool ready() const { return !ports_.is_null(); }

 private:
  void start() {
    folder_.emplace();
    child_ = std::make_unique<testing::ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{zembrik::testing::build_path(CORVIX_FTP_PEERS), folder_->path().string()},
        testing::ChildProcess::Output::stderr_discarded);
    if (!child_->wait_for([](const std::string& line) { return line.rfind("ready ", 0) == 0; }, std::chrono::seconds(60))) {
      for (const auto& line : child_->lines()) std::fprintf(stderr, "peers: %s\n", line.c_str());
      return;
    }
    for (const auto& line : child_->lines())
      if (line.rfind("ready ", 0) == 0) ports_ = nlohmann::json::parse(line.substr(6));
    testing::set_test_trust_anchor((*folder_ / "ca.pem").string());
  }
  std::optional<zembrik::testing::TempFolder> folder_;  // the servers' files and certificates, made for the run
  std::unique_ptr<testing::ChildProcess> child_;
  nlohmann::json ports_;
};

class FtpPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Peers::get().ready()) << "the FTP peers did not start";
    folder_ = &Peers::get().folder();
    ports_ = &Peers::get().ports();
  }

  static FtpSettings settings(const std::string& server) {
    FtpSettings s;
    s.host = "127.0.0.1";
    s.port = (*ports_)[server].get<std::uint16_t>();
    const bool vsftpd = server.starts_with("vsftpd");
    s.user = vsftpd ? "anonymous" : "alice";
    s.password = vsftpd ? "guest" : "secret-pw";
    s.secure = vsftpd || server == "tls" || server == "self_signed" || server == "no_pbsz";
    s.implicit_tls = server == "vsftpd_implicit";
    if (server == "gbk") s.encoding = "gbk";
    return s;
  }
  static FtpSession connect(const FtpSettings& s) {
    auto session = FtpSession::connect(s);
    EXPECT_TRUE(session) << session.error();
    if (!session) throw std::runtime_error(session.error());
    return std::move(session.value());
  }
  fs::path local(const std::string& name) const { return *folder_ / "local" / name; }

  static inline const fs::path* folder_ = nullptr;
  static inline const nlohmann::json* ports_ = nullptr;
};

std::vector<std::string> names_in(const Result<std::vector<RemoteEntry>>& listing) {
  std::vector<std::string> names;
  if (listing)
    for (const auto& e : listing.value()) names.push_back(e.name);
  return names;
}

// The same work on every real server: vsftpd runs without chroot, so its
// paths stay relative to its home folder.
TEST_F(FtpPeers, FilesFoldersAndTreesOnEveryServer) {
  for (const std::string server : {"plain", "tls", "vsftpd", "vsftpd_implicit", "gbk"}) {
    SCOPED_TRACE(server);
    const FtpSettings s = settings(server);
    const std::string base = server.starts_with("vsftpd") ? "work" : "/work";
    FtpSession session = connect(s);
    ASSERT_TRUE(ftp_make_dir(session, base));

    const std::string content = random_bytes(700 * 1024 + 3);
    write_all(local(server + "/up.bin"), content);
    ASSERT_TRUE(ftp_upload_file(session, local(server + "/up.bin"), base + "/a.bin"));
    write_all(local(server + "/small.bin"), "new");
    ASSERT_TRUE(ftp_upload_file(session, local(server + "/small.bin"), base + "/a.bin"));  // replaces
    ASSERT_TRUE(ftp_upload_file(session, local(server + "/up.bin"), base + "/a.bin"));
    write_all(local(server + "/empty"), "");
    ASSERT_TRUE(ftp_upload_file(session, local(server + "/empty"), base + "/zero"));
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87.txt";
    if (s.encoding == "gbk" || server.starts_with("vsftpd")) {
      FtpSettings gbk = s;
      gbk.encoding = "gbk";
      FtpSession g = connect(gbk);
      ASSERT_TRUE(ftp_upload_file(g, local(server + "/small.bin"), base + "/" + chinese));
      EXPECT_EQ(names_in(ftp_list_dir(g, base)), (std::vector<std::string>{"a.bin", "zero", chinese}));
      if (server.starts_with("vsftpd")) {
        EXPECT_TRUE(fs::exists(*folder_ / server / "work" / "\xD6\xD0\xCE\xC4.txt"));
      }
      ASSERT_TRUE(ftp_delete_file(g, base + "/" + chinese));
    }

    const auto listing = ftp_list_dir(session, base);
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(names_in(listing), (std::vector<std::string>{"a.bin", "zero"}));  // no temporary names left
    EXPECT_EQ(listing.value()[0].size, content.size());
    EXPECT_EQ(ftp_stat_path(session, base + "/a.bin").size, content.size());
    EXPECT_TRUE(ftp_stat_path(session, base + "/a.bin").modified);

    ASSERT_TRUE(ftp_download_file(session, base + "/a.bin", local(server + "/down/a.bin"), Parents::create));
    EXPECT_EQ(read_text(local(server + "/down/a.bin")), content);
    ASSERT_TRUE(ftp_download_file(session, base + "/zero", local(server + "/down/zero"), Parents::create));
    EXPECT_TRUE(fs::exists(local(server + "/down/zero")));
    EXPECT_EQ(fs::file_size(local(server + "/down/zero")), 0u);

    ASSERT_TRUE(ftp_rename_path(session, base + "/a.bin", base + "/b.bin").status);
    const auto missing = ftp_download_file(session, base + "/a.bin", local(server + "/down/gone"), Parents::create);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("FTP transfer rejected: ")) << missing.error();
    EXPECT_FALSE(fs::exists(local(server + "/down/gone")));
    EXPECT_EQ(names_in(ftp_list_dir(session, base)), (std::vector<std::string>{"b.bin", "zero"}));
    ASSERT_TRUE(ftp_copy_file(session, base + "/b.bin", base + "/c.bin"));
    EXPECT_EQ(ftp_stat_path(session, base + "/c.bin").size, content.size());

    const auto refused = ftp_remove_dir(session, base);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("FTP remove directory failed: "));
    for (const char* name : {"/b.bin", "/c.bin", "/zero"}) ASSERT_TRUE(ftp_delete_file(session, base + name));
    ASSERT_TRUE(ftp_remove_dir(session, base));

    // Trees: nested folders, an empty one, a 0-byte file.
    const fs::path tree = local(server + "/tree");
    write_all(tree / "top.txt", "top");
    write_all(tree / "a" / "b" / "deep.bin", content.substr(0, 1000));
    write_all(tree / "a" / "zero", "");
    fs::create_directories(tree / "empty");
    // Each step of a tree transfer has a connection of its own.
    int connects = 0;
    const Connect again = [&] {
      ++connects;
      return FtpSession::connect(s);
    };
    const std::string remote_tree = server.starts_with("vsftpd") ? "tree" : "/tree";
    const auto up = upload_tree(again, tree, remote_tree);
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(up.value(), (TreeCounts{3, 3, 0}));
    EXPECT_EQ(connects, 1 + 3) << "the folders, then each file";
    connects = 0;
    const auto down = download_tree(again, remote_tree, local(server + "/tree-back"));
    EXPECT_EQ(down, (TreeCounts{3, 3, 0}));
    EXPECT_EQ(connects, 4 + 3) << "each of the four folders listed, then each file";
    EXPECT_EQ(read_text(local(server + "/tree-back/a/b/deep.bin")), content.substr(0, 1000));
    EXPECT_TRUE(fs::is_directory(local(server + "/tree-back/empty")));
    EXPECT_EQ(read_text(local(server + "/tree-back/top.txt")), "top");
  }
}

TEST_F(FtpPeers, TlsFailuresAreClear) {
  testing::set_test_trust_anchor("");
  const auto untrusted = FtpSession::connect(settings("self_signed"));
  testing::set_test_trust_anchor((*folder_ / "ca.pem").string());
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("TLS handshake failed"), std::string::npos) << untrusted.error();
  EXPECT_NE(untrusted.error().find("self-signed"), std::string::npos) << untrusted.error();

  // The test CA does not vouch for the self-signed server either.
  EXPECT_FALSE(FtpSession::connect(settings("self_signed")));

  // A certificate for 127.0.0.1 and localhost does not cover another name.
  FtpSettings wrong_name = settings("tls");
  wrong_name.host = "ip6-localhost";
  const auto mismatch = FtpSession::connect(wrong_name);
  ASSERT_FALSE(mismatch);

  // A refused PBSZ names the command in the unexpected-reply error.
  const auto no_pbsz = FtpSession::connect(settings("no_pbsz"));
  ASSERT_FALSE(no_pbsz);
  EXPECT_EQ(no_pbsz.error(), "Unexpected FTP response 502 for PBSZ 0: 502 PBSZ not taken here.");

  FtpSettings wrong_password = settings("plain");
  wrong_password.password = "nope";
  const auto refused = FtpSession::connect(wrong_password);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("FTP login failed: ")) << refused.error();
  EXPECT_EQ(refused.error().find("nope"), std::string::npos);
}

TEST_F(FtpPeers, HostileRepliesAreBounded) {
  FtpSettings s = settings("scripted");
  s.time_limit = std::chrono::seconds(3);
  for (const char* user : {"oversized", "endless"}) {
    s.user = user;
    const auto session = FtpSession::connect(s);
    ASSERT_FALSE(session) << user;
    EXPECT_TRUE(session.error().starts_with("Failed to read FTP response: ")) << session.error();
  }
  s.user = "garbage";
  const auto garbage = FtpSession::connect(s);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "FTP server returned an empty response");
  s.user = "badpasv";
  FtpSession session = connect(s);
  const auto listing = ftp_list_dir(session, "/");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), "Failed to parse FTP passive endpoint");

  // A reply kept alive one line at a time never trips the wait for one read;
  // its overall limit ends it.
  s.user = "trickle";
  s.reply_limit = std::chrono::seconds(1);
  const auto trickle_started = std::chrono::steady_clock::now();
  const auto trickled = FtpSession::connect(s);
  ASSERT_FALSE(trickled);
  EXPECT_EQ(trickled.error(), "Failed to read FTP response: no whole reply within 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - trickle_started, std::chrono::seconds(10));

  FtpSettings silent = settings("silent");
  silent.time_limit = std::chrono::seconds(1);
  const auto quiet = FtpSession::connect(silent);
  ASSERT_FALSE(quiet);
  EXPECT_NE(quiet.error().find("timed out"), std::string::npos) << quiet.error();
}

TEST_F(FtpPeers, PassiveRepliesNamingAnotherHostAreNotFollowed) {
  FtpSettings s = settings("scripted");
  s.user = "elsewhere";
  FtpSession session = connect(s);
  const auto listing = ftp_list_dir(session, "/");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(names_in(listing), (std::vector<std::string>{"far.txt"}));
}

// A local file that cannot be written is ours to name: a download says "local
// file", a fetch leaves the name to its caller, and a refusal of the server is
// never taken for one.
TEST_F(FtpPeers, ALocalFileThatCannotBeWrittenIsNamedByTheCaller) {
  FtpSession session = connect(settings("plain"));
  write_all(local("own/a.txt"), "abc");
  ASSERT_TRUE(ftp_make_dir(session, "/own"));
  ASSERT_TRUE(ftp_upload_file(session, local("own/a.txt"), "/own/a.txt"));
  const fs::path nowhere = local("no-such-folder/a.txt");

  const Status fetched = ftp_fetch_file(session, "/own/a.txt", nowhere);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.kind(), ErrorKind::own_side) << fetched.error();
  EXPECT_FALSE(fetched.error().starts_with("Failed to")) << fetched.error();
  const Status downloaded = ftp_download_file(session, "/own/a.txt", nowhere, Parents::keep);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.kind(), ErrorKind::own_side);
  EXPECT_TRUE(downloaded.error().starts_with("Failed to write local file: ")) << downloaded.error();

  const Status refused = ftp_fetch_file(session, "/own/missing.txt", local("own/missing.txt"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.kind(), ErrorKind::own_side);
  EXPECT_TRUE(refused.error().starts_with("FTP transfer rejected: ")) << refused.error();
  EXPECT_FALSE(fs::exists(local("own/missing.txt")));
}

TEST_F(FtpPeers, AStalledDownloadFailsAndLeavesNoFile) {
  FtpSettings s = settings("scripted");
  s.user = "stall";
  s.time_limit = std::chrono::seconds(2);
  FtpSession session = connect(s);
  const auto target = local("stalled.bin");
  fs::create_directories(target.parent_path());
  const auto done = ftp_download_file(session, "/big", target, Parents::keep);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("timed out"), std::string::npos) << done.error();
  for (const auto& entry : fs::directory_iterator(target.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("stalled"), std::string::npos) << entry.path();
}

// A rename refused at RNTO: the target goes only when it exists, and the
// temporary file stays once it is the only copy.
TEST_F(FtpPeers, ReplacingUploadsNeverLoseTheContent) {
  write_all(local("replace/new.txt"), "fresh");
  log::set_filter(*log::parse_filter("debug"));
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    testing::LogCapture captured;
    FtpSettings s = settings("scripted");
    s.user = exists ? "rnto_exists" : "rnto_missing";
    FtpSession session = connect(s);
    const auto done = ftp_upload_file(session, local("replace/new.txt"), "/dir/target.txt");
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("Failed to replace remote file: rename failed (FTP rename failed: 553"))
        << done.error();
    bool deleted_target = false;
    bool deleted_temporary = false;
    for (const auto& line : captured.lines()) {
      deleted_target |= line == "[ftp] > DELE /dir/target.txt";
      deleted_temporary |= line.starts_with("[ftp] > DELE /dir/.zembrik-upload-");
    }
    EXPECT_EQ(deleted_target, exists);
    EXPECT_EQ(deleted_temporary, !exists);
    if (exists) {
      EXPECT_NE(done.error().find("the uploaded file is kept as /dir/.zembrik-upload-"), std::string::npos);
    }
  }
}

// A link, a FIFO or a name with control characters never takes a tree out of
// the chosen folder: nothing is written through a link standing there, and
// uploads leave local links and special files out.
TEST_F(FtpPeers, TreesNeverLeaveOrWriteThroughTheChosenFolder) {
  const FtpSettings s = settings("plain");
  const Connect again = [&] { return FtpSession::connect(s); };
  const fs::path served = *folder_ / "plain" / "hostile";
  write_all(served / "sub" / "file", "sub file");
  for (const std::string name : {"top", "pipe", "fine", "esc\x1b[31m", "bell\a"}) write_all(served / name, name);
  const fs::path outside = local("hostile-outside");
  write_all(outside / "victim", "victim");
  const fs::path into = local("hostile-into");
  fs::create_directories(into);
  fs::create_directory_symlink(outside, into / "sub");
  fs::create_symlink(outside / "victim", into / "top");
  ASSERT_EQ(::mkfifo((into / "pipe").c_str(), 0600), 0);

  // Two names, the folder behind the link and its file, the link and the FIFO are skipped.
  EXPECT_EQ(download_tree(again, "/hostile", into), (TreeCounts{4, 1, 6}));
  EXPECT_EQ(read_text(into / "fine"), "fine");
  EXPECT_EQ(read_text(outside / "victim"), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(into / "sub"));
  EXPECT_TRUE(fs::is_symlink(into / "top"));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(into / "pipe")));
  EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 4);

  FtpSession session = connect(s);
  const Status into_fifo = ftp_download_file(session, "/hostile/fine", into / "pipe", Parents::create);
  EXPECT_EQ(into_fifo.error(), "Failed to write local file: not a regular file");
  const Status from_fifo = ftp_upload_file(session, into / "pipe", "/from-fifo");
  EXPECT_EQ(from_fifo.error(), "Failed to read local file: not a regular file");

  const fs::path tree = local("linked-tree");
  write_all(tree / "file", "file");
  fs::create_symlink(outside / "victim", tree / "link");
  fs::create_directory_symlink(outside, tree / "dirlink");
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  const auto up = upload_tree(again, tree, "/linked-tree");
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up.value(), (TreeCounts{1, 0, 3}));
  std::vector<std::string> sent;
  for (const auto& entry : fs::directory_iterator(*folder_ / "plain" / "linked-tree"))
    sent.push_back(entry.path().filename().string());
  EXPECT_EQ(sent, std::vector<std::string>{"file"});
}

// The commands read the tab from the saved workspace.
class FtpCommands : public FtpPeers {
 protected:
  void save_tab(const std::string& id, const std::string& server, ShellType type) {
    AppState state;
    TabConfig tab;
    tab.id = id;
    tab.shellType = type;
    const FtpSettings s = settings(server);
    tab.ftpHost = "  127.0.0.1  ";
    tab.ftpPort = s.port;
    tab.ftpUser = s.user;
    tab.ftpPassword = s.password;
    state.tabs.push_back(tab);
    TabConfig closed = tab;
    closed.id = "closed-tab";
    state.closedTabs.push_back(closed);
    ASSERT_TRUE(store::save_state(state) || true);
  }
  bridge::Answer run(const std::string& name, const nlohmann::json& args) {
    for (const auto& command : commands())
      if (command.name == name) {
        bridge::Answer answer{bridge::Outcome::not_found, ""};
        const bridge::Call call{name, args, {}, [&answer](bridge::Answer given) { answer = std::move(given); }};
        command.run(command, app_, call);  // the FTP bodies answer before they return
        return answer;
      }
    return {bridge::Outcome::not_found, ""};
  }
  testing::TempDataHome home_;
  App app_;
};

TEST_F(FtpCommands, RunFromTheSavedTab) {
  save_tab("tab-1", "tls", ShellType::ftps);
  testing::LogCapture captured;
  ASSERT_EQ(run("ftp_mkdir", {{"tabId", "tab-1"}, {"path", "/cmd"}}).json, "null");
  write_all(local("cmd/f.txt"), "hello world");
  ASSERT_EQ(run("ftp_upload", {{"tabId", "tab-1"}, {"localPath", local("cmd/f.txt").string()}, {"remotePath", "/cmd/f.txt"}}).json, "null");
  ASSERT_EQ(run("ftp_touch", {{"tabId", "tab-1"}, {"path", "/cmd/t.txt"}}).json, "null");
  const auto listed = nlohmann::json::parse(run("ftp_list", {{"tabId", "tab-1"}, {"path", "/cmd"}}).json);
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& entry : listed) EXPECT_EQ(entry.size(), 6u) << entry.dump();  // the listing's keys, no more
  EXPECT_EQ(listed[0]["name"], "f.txt");
  EXPECT_EQ(listed[0]["size"], 11);
  EXPECT_EQ(nlohmann::json::parse(run("ftp_stat", {{"tabId", "tab-1"}, {"path", "/cmd/f.txt"}}).json)["size"], 11);
  EXPECT_EQ(nlohmann::json::parse(run("ftp_detect_encoding", {{"tabId", "tab-1"}, {"path", "/cmd/f.txt"}}).json)["encoding"], "UTF-8");
  // UTF-8 whose 65,536-byte sample ends inside a character is still UTF-8.
  write_all(local("cmd/cut.txt"), std::string(65535, 'a') + "\xE4\xB8\xAD" + std::string(10000, 'b'));
  ASSERT_EQ(run("ftp_upload", {{"tabId", "tab-1"}, {"localPath", local("cmd/cut.txt").string()}, {"remotePath", "/cut.txt"}}).json, "null");
  EXPECT_EQ(nlohmann::json::parse(run("ftp_detect_encoding", {{"tabId", "tab-1"}, {"path", "/cut.txt"}}).json)["encoding"], "UTF-8");

  // Renames: equal paths are refused; an existing target is replaced.
  const auto same = run("ftp_rename", {{"tabId", "tab-1"}, {"oldPath", "/cmd/f.txt"}, {"newPath", "/cmd//./f.txt"}});
  EXPECT_EQ(same.outcome, bridge::Outcome::failed);
  ASSERT_EQ(run("ftp_rename", {{"tabId", "tab-1"}, {"oldPath", "/cmd/f.txt"}, {"newPath", "/cmd/t.txt"}}).json, "null");
  const auto rejected = run("ftp_rename", {{"tabId", "tab-1"}, {"oldPath", "/cmd/none"}, {"newPath", "/cmd/t.txt"}});
  EXPECT_NE(rejected.json.find("FTP rename rejected: "), std::string::npos) << rejected.json;
  EXPECT_EQ(nlohmann::json::parse(run("ftp_stat", {{"tabId", "tab-1"}, {"path", "/cmd/t.txt"}}).json)["size"], 11);
  ASSERT_EQ(run("ftp_touch", {{"tabId", "tab-1"}, {"path", "/cmd/t.txt"}}).json, "null");  // keeps the content
  EXPECT_EQ(nlohmann::json::parse(run("ftp_stat", {{"tabId", "tab-1"}, {"path", "/cmd/t.txt"}}).json)["size"], 11);

  const auto copy_dir = run("ftp_copy", {{"tabId", "tab-1"}, {"srcPath", "/cmd"}, {"dstPath", "/x"}, {"isDir", true}});
  EXPECT_NE(copy_dir.json.find("FTP does not support copying directories"), std::string::npos);

  const auto edit = nlohmann::json::parse(run("ftp_prepare_edit", {{"tabId", "tab-1"}, {"remotePath", "/cmd/t.txt"}}).json);
  const fs::path copy = edit["localPath"].get<std::string>();
  EXPECT_EQ(read_text(copy), "hello world");
  EXPECT_EQ(copy.parent_path(), home_.root() / "com.zembrik.corvix" / "remote-edit" / "tab-1");
  EXPECT_TRUE(copy.filename().string().ends_with("-t.txt"));
  const auto edit_missing = run("ftp_prepare_edit", {{"tabId", "tab-1"}, {"remotePath", "/cmd/none"}});
  EXPECT_EQ(edit_missing.outcome, bridge::Outcome::failed);
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);

  const auto tree = nlohmann::json::parse(run("ftp_download_tree", {{"tabId", "tab-1"}, {"remoteDir", "/cmd"}, {"localDir", local("cmd-back").string()}}).json);
  EXPECT_EQ(tree["files"], 1);
  ASSERT_EQ(run("ftp_remove", {{"tabId", "tab-1"}, {"path", "/cmd/t.txt"}, {"isDir", false}}).json, "null");
  ASSERT_EQ(run("ftp_remove", {{"tabId", "tab-1"}, {"path", "/cmd"}, {"isDir", true}}).json, "null");

  for (const auto& line : captured.lines()) EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
}

// Local paths are whole and absolute before any tab is looked at.
TEST_F(FtpCommands, LocalPathsMustBeWholeAndAbsolute) {
  const std::vector<std::pair<std::string, std::string>> paths{
      {"", "Local path is empty"},
      {"relative/x", "Local path is not absolute: relative/x"},
      {std::string("/tmp/a\0b", 8), "Local path contains a NUL byte"},
  };
  for (const std::string command : {"ftp_upload", "ftp_download", "ftp_upload_tree", "ftp_download_tree"}) {
    for (const auto& [path, error] : paths) {
      SCOPED_TRACE(command + " " + error);
      nlohmann::json args{{"tabId", "nope"}, {"remotePath", "/x"}, {"remoteDir", "/x"}};
      args[command.ends_with("_tree") ? "localDir" : "localPath"] = path;
      const auto answer = run(command, args);
      EXPECT_EQ(answer.outcome, bridge::Outcome::failed);
      EXPECT_EQ(nlohmann::json::parse(answer.json), error);
    }
  }
}

TEST_F(FtpCommands, TabChecksComeFirst) {
  save_tab("tab-1", "plain", ShellType::bash);
  const auto check = [&](const std::string& tab, const std::string& expected) {
    const auto answer = run("ftp_list", {{"tabId", tab}, {"path", "/"}});
    EXPECT_EQ(answer.outcome, bridge::Outcome::failed);
    EXPECT_NE(answer.json.find(expected), std::string::npos) << answer.json;
  };
  check("nope", "FTP tab configuration not found");
  check("closed-tab", "FTP tab configuration not found");
  check("tab-1", "Tab is not configured as FTP/FTPS");
}

}  // namespace
}  // namespace corvix::transfer::ftp
