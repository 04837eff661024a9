// sftp_upload, sftp_download and their resuming forms through the bridge
// against an SSH tab on a loopback sshd: the bytes that arrive, the progress
// of the opId, a resume beyond the part already there, and a tab without a session.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "keyed_sshd_test.h"

namespace corvix::testing {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class FileCommandsTest : public KeyedSshdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KeyedSshdTest::SetUp());
    ASSERT_EQ(create("a", "ssh", tab_config(peer_->server->port)).json, "true");
    fs::create_directories(data_.root() / "local");
    fs::create_directories(data_.root() / "remote");
  }
  std::string local(const std::string& name) const { return (data_.root() / "local" / name).string(); }
  std::string remote(const std::string& name) const { return (data_.root() / "remote" / name).string(); }
  bool progressed(const std::string& op_id, const std::string& tab = "a") const {
    for (const auto& e : events_.of_tab(tab))
      if (e.name == "sftp:op-progress" && e.payload.at("opId") == op_id) return true;
    return false;
  }
};

TEST_F(FileCommandsTest, WholeAndResumedFilesArriveWithTheirProgress) {
  std::string content(300 * 1024, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const std::size_t half = content.size() / 2;
  write_bytes(local("up.bin"), content);
  write_bytes(remote("down.bin"), content);
  write_bytes(remote("up-resumed.bin"), content.substr(0, half));
  write_bytes(local("down-resumed.bin"), content.substr(0, half));

  struct Case {
    std::string command, local, remote;
    std::uint64_t offset;
    std::string arrived;  // the file that must then hold the whole content
  };
  const std::vector<Case> cases{
      {"sftp_upload", local("up.bin"), remote("up.bin"), 0, remote("up.bin")},
      {"sftp_upload_resume", local("up.bin"), remote("up-resumed.bin"), half, remote("up-resumed.bin")},
      {"sftp_download", local("down.bin"), remote("down.bin"), 0, local("down.bin")},
      {"sftp_download_resume", local("down-resumed.bin"), remote("down.bin"), half, local("down-resumed.bin")},
  };
  for (const auto& c : cases) {
    Json args{{"tabId", "a"}, {"localPath", c.local}, {"remotePath", c.remote}, {"opId", c.command}};
    if (c.command.ends_with("_resume")) args["offset"] = c.offset;
    const auto answer = call_within(c.command, args, std::chrono::minutes(2));
    ASSERT_TRUE(answer) << c.command << " gave no answer";
    EXPECT_EQ(answer->json, "null") << c.command;
    EXPECT_EQ(read_text(c.arrived), content) << c.command;
    EXPECT_TRUE(events_.wait([&] { return progressed(c.command); })) << c.command;
  }
}

// Names a Chinese server writes in GBK, on both roads: two names that differ
// in one byte stay two entries, each shown as it reads and reached by its own
// name, and a download with progress is no internal error. A name that begins
// FF FE is not shown as the UTF-16 it is not, as another file's name.
TEST_F(FileCommandsTest, NamesInGbkStayApartReadableAndReachable) {
  const std::string nihao = "\xc4\xe3\xba\xc3.txt", ninhao = "\xc4\xfa\xba\xc3.txt";  // 你好.txt, 您好.txt
  Json scp = tab_config(peer_->server->port);
  scp["sshFileProtocol"] = "scp";
  ASSERT_EQ(create("s", "ssh", scp).json, "true");
  for (const std::string tab : {"a", "s"}) {
    SCOPED_TRACE(tab == "a" ? "sftp" : "scp");
    const std::string folder = remote("gbk-" + tab);
    fs::create_directories(folder);
    write_bytes(folder + "/" + nihao, "ni hao");
    write_bytes(folder + "/" + ninhao, "nin hao");
    write_bytes(folder + "/plain.txt", "plain");
    write_bytes(folder + "/\xff\xfe.bin", "marked");
    write_bytes(folder + "/\xe6\x88\xae\xe6\xb9\xa9", "utf-8");  // 戮湩, the UTF-16 reading of ".bin"
    const auto listed = call("sftp_list", Json{{"tabId", tab}, {"path", folder}});
    ASSERT_EQ(listed.outcome, bridge::Outcome::ok) << listed.json;
    std::map<std::string, std::string> shown;  // shown name -> name to send back
    for (const auto& entry : Json::parse(listed.json)) {
      shown[entry.value("displayName", entry.at("name").get<std::string>())] = entry.at("name");
    }
    ASSERT_EQ(shown.size(), 5u) << listed.json;
    EXPECT_EQ(shown["\xEF\xBF\xBD\xEF\xBF\xBD.bin"], "\xEE\xBF\xBF\xEE\xBF\xBE.bin");
    EXPECT_EQ(shown["\xe6\x88\xae\xe6\xb9\xa9"], "\xe6\x88\xae\xe6\xb9\xa9");
    ASSERT_EQ(shown.count("你好.txt"), 1u) << listed.json;
    ASSERT_EQ(shown.count("您好.txt"), 1u) << listed.json;
    EXPECT_EQ(shown["plain.txt"], "plain.txt");

    const Json down{{"tabId", tab}, {"localPath", local("nihao-" + tab)}, {"remotePath", folder + "/" + shown["你好.txt"]},
                    {"opId", "gbk-" + tab}};
    const auto answer = call_within("sftp_download", down, std::chrono::minutes(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json, "null");
    EXPECT_EQ(read_text(local("nihao-" + tab)), "ni hao");
    EXPECT_TRUE(events_.wait([&] { return progressed("gbk-" + tab, tab); }));

    const auto renamed = call("sftp_rename", Json{{"tabId", tab}, {"oldPath", folder + "/" + shown["你好.txt"]},
                                                  {"newPath", folder + "/" + shown["你好.txt"] + ".old"}});
    EXPECT_EQ(renamed.json, "null");
    EXPECT_EQ(read_text(folder + "/" + nihao + ".old"), "ni hao");
    const auto removed =
        call("sftp_remove", Json{{"tabId", tab}, {"path", folder + "/" + shown["您好.txt"]}, {"isDir", false}});
    EXPECT_EQ(removed.json, "null");
    EXPECT_FALSE(fs::exists(folder + "/" + ninhao));
    EXPECT_EQ(read_text(folder + "/" + nihao + ".old"), "ni hao");
  }
}

// The offset reaches the side that holds the part: beyond it, the resume is refused.
TEST_F(FileCommandsTest, AResumeBeyondThePartIsRefused) {
  write_bytes(local("whole.bin"), std::string(100, 'w'));
  write_bytes(remote("whole.bin"), std::string(100, 'w'));
  write_bytes(remote("part.bin"), std::string(40, 'p'));
  write_bytes(local("part.bin"), std::string(40, 'p'));
  struct Case {
    std::string command, local, remote, error;
  };
  const std::vector<Case> cases{
      {"sftp_upload_resume", local("whole.bin"), remote("part.bin"), "断点续传起点 41 超过远程文件大小 40"},
      {"sftp_download_resume", local("part.bin"), remote("whole.bin"),
       "断点续传起点 41 超过本地已有大小 40，请重新完整下载"},
  };
  for (const auto& c : cases) {
    const Json args{{"tabId", "a"}, {"localPath", c.local}, {"remotePath", c.remote}, {"offset", 41}};
    const auto answer = call(c.command, args);
    EXPECT_EQ(Json::parse(answer.json), c.error) << c.command;
    EXPECT_EQ(read_text(c.command == "sftp_upload_resume" ? c.remote : c.local), std::string(40, 'p')) << c.command;
  }
}

// A whole upload (a resume at 0 too) reads its local file before the tab's
// session is looked for: a missing file is named first.
TEST_F(FileCommandsTest, ATabWithoutASessionFailsEachCommand) {
  write_bytes(local("there"), "data");
  struct Case {
    std::string command, local, error;
  };
  for (const Case& c : std::vector<Case>{
           {"sftp_upload", local("x"), "Failed to read local file: No such file or directory"},
           {"sftp_upload", local("there"), "SSH session does not exist"},
           {"sftp_upload_resume", local("x"), "Failed to read local file: No such file or directory"},  // at 0, whole
           {"sftp_download", local("x"), "SSH session does not exist"},
           {"sftp_download_resume", local("x"), "SSH session does not exist"},
       }) {
    Json args{{"tabId", "gone"}, {"localPath", c.local}, {"remotePath", remote("x")}};
    if (c.command.ends_with("_resume")) args["offset"] = 0;
    const auto answer = call(c.command, args);
    EXPECT_NE(answer.outcome, bridge::Outcome::ok) << c.command;
    EXPECT_EQ(Json::parse(answer.json), c.error) << c.command << " " << c.local;
  }
}

// Local paths are whole and absolute before the tab's session is used.
TEST_F(FileCommandsTest, LocalPathsMustBeWholeAndAbsolute) {
  const std::vector<std::pair<std::string, std::string>> paths{
      {"", "Local path is empty"},
      {"relative/x", "Local path is not absolute: relative/x"},
      {std::string("/tmp/a\0b", 8), "Local path contains a NUL byte"},
  };
  for (const std::string command :
       {"sftp_upload", "sftp_upload_resume", "sftp_download", "sftp_download_resume", "sftp_upload_tree",
        "sftp_download_tree"}) {
    for (const auto& [path, error] : paths) {
      SCOPED_TRACE(command + " " + error);
      Json args{{"tabId", "a"}, {"remotePath", remote("x")}, {"remoteDir", remote("x")}};
      args[command.ends_with("_tree") ? "localDir" : "localPath"] = path;
      if (command.ends_with("_resume")) args["offset"] = 0;
      const auto answer = call(command, args);
      EXPECT_NE(answer.outcome, bridge::Outcome::ok);
      EXPECT_EQ(Json::parse(answer.json), error);
    }
  }
  EXPECT_TRUE(fs::is_empty(data_.root() / "remote"));
}

}  // namespace
}  // namespace corvix::testing
