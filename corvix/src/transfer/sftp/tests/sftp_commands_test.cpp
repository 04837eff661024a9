// The file manager's remote operations on both roads against loopback OpenSSH
// servers: one with the real sftp-server, one whose sftp subsystem cannot
// start (so the shell road must not need it). Names a shell would misread,
// renames and deletes that must not lose data, the folder cache, encoding
// guesses, the speed limit and memory use of a huge upload.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

#include "base/unicode_text.h"
#include "resident_memory.h"
#include "scoped_env.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "sshd_peer.h"
#include "transfer/common/local_files.h"
#include "transfer/common/rate_limiter.h"
#include "transfer/sftp/remote_changes.h"
#include "transfer/sftp/remote_listing.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/sftp/remote_sample.h"
#include "transfer/ssh/sftp_files.h"

namespace corvix::transfer::sftp {
namespace {

namespace fs = std::filesystem;
using testing::kResidentMemoryMeans;
using testing::resident_bytes;
using namespace std::chrono_literals;

using testing::read_text;
using testing::signed_in;
using testing::write_text;

// The page's text for a path of raw bytes.
std::string text_of(const fs::path& path) { return remote_name_text(path.native()); }

std::vector<std::string> listed_names(const Result<std::vector<RemoteEntry>>& listed) {
  std::vector<std::string> names;
  if (listed)
    for (const auto& entry : listed.value()) names.push_back(entry.name);
  return names;
}

class SftpCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempFolder();
    const fs::path key = *folder_ / "id_ed25519";
    testing::keygen(key);
    fs::copy_file(key.string() + ".pub", *folder_ / "authorized_keys");
    {
      testing::ScopedEnv sftp("SSHD_SFTP", "/usr/lib/openssh/sftp-server");
      with_sftp_ = new testing::Sshd(*folder_ / "sftp-server", *folder_ / "authorized_keys");
    }
    {
      testing::ScopedEnv none("SSHD_SFTP", "/bin/false");
      shell_only_ = new testing::Sshd(*folder_ / "shell-server", *folder_ / "authorized_keys");
    }
    sftp_connection_ = signed_in(*with_sftp_, key).release();
    shell_connection_ = signed_in(*shell_only_, key).release();
  }
  static void TearDownTestSuite() {
    delete sftp_connection_;
    delete shell_connection_;
    delete with_sftp_;
    delete shell_only_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_TRUE(sftp_connection_ && shell_connection_) << "sshd did not start or refused the key";
    work_ = *folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_ / "remote");
    fs::create_directories(work_ / "local");
  }

  SshTab tab(bool scp) {
    return scp ? SshTab(*shell_connection_, "shell-tab", true, dirs_, limiter_)
               : SshTab(*sftp_connection_, "sftp-tab", false, dirs_, limiter_);
  }
  fs::path remote(const std::string& name) const { return work_ / "remote" / name; }
  fs::path local(const std::string& name) const { return work_ / "local" / name; }

  static inline testing::TempFolder* folder_ = nullptr;
  static inline testing::Sshd* with_sftp_ = nullptr;
  static inline testing::Sshd* shell_only_ = nullptr;
  static inline ssh::SshConnection* sftp_connection_ = nullptr;
  static inline ssh::SshConnection* shell_connection_ = nullptr;
  RemoteDirCache dirs_;
  TransferRateLimiter limiter_;
  fs::path work_;
};

TEST(RemoteOutputReaders, LsLinesAndTheirOrder) {
  const std::string output =
      "total 12\n"
      "drwxr-xr-x 2 u g 4096 1700000001 .\n"
      "drwxr-xr-x 9 u g 4096 1700000002 ..\n"
      "-rw-r--r-- 1 u g 5 1700000003 B.txt\r\n"
      "-rw-r--r-- 1 u g 6 +1700000004 a.txt\n"
      "drwxr-xr-x 2 u g 4096 1700000005 b\n"
      "-rw-r--r-- 1 u g 7 1700000006 A.txt\n"
      "lrwxrwxrwx 1 u g 7 1700000000 bin -> usr/bin\n"
      "crw-rw-rw- 1 root root 1, 3 1700000000 null\n"
      "srwxr-xr-x 1 u g 0 1700000000 socket\n"
      "-rw-r--r-- 1 u g 8 1700000007 two  blanks\n"
      "-rw-r--r-- 1 u g 9 1700000008 x -> y in a name\n"
      "-rw-r--r-- 1 u g 10 Dec 16 08:00 plain form\n"
      "-rw-r--r-- 1 u g 11 Dec 16 cut\n"
      "prw-r--r-- 1 u g 0 1700000000 fifo\n"
      "-rw-r--r-- 1 u g x 1700000009 Émile";
  const auto entries = parse_ls_output(output, LsNames::as_printed);
  // Lower-cased names compare as UTF-8 bytes: "é" sorts after every ASCII letter.
  const std::vector<std::string> expected{"b", "a.txt", "A.txt", "B.txt", "bin", "plain form", "two  blanks", "x", "Émile"};
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, expected);
  const RemoteEntry link{"bin", false, 7, "1700000000", "lrwxrwxrwx", "u", std::nullopt};
  EXPECT_EQ(entries[4], link);
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(entries[1].modified, "+1700000004");
  EXPECT_EQ(entries[5].modified, std::nullopt);
  EXPECT_EQ(entries[8].size, 0u);  // a size that is not a number

  // A fake `ls` without --time-style: the plainer form runs and times are unknown.
  const auto plain = parse_ls_output("-rw-r--r-- 1 u g 3 Jan  2  2024 old\n", LsNames::as_printed);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].name, "old");
  EXPECT_EQ(plain[0].modified, std::nullopt);
}

// Names printed by `ls -b` come back byte for byte, each as the text the page
// sends back, with a readable form where the bytes are not UTF-8.
TEST(RemoteOutputReaders, EscapedLsNamesComeBackWhole) {
  struct Case {
    std::string printed, bytes;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases{
      {"two\\ \\ blanks", "two  blanks", std::nullopt},
      {"trail\\ ", "trail ", std::nullopt},
      {"\\ lead", " lead", std::nullopt},
      {"back\\\\slash", "back\\slash", std::nullopt},
      {"new\\nline\\ttab\\a", "new\nline\ttab\a", std::nullopt},
      {"q\"uote", "q\"uote", std::nullopt},
      {"x\\ ->\\ y", "x -> y", std::nullopt},
      {"li\\ nk -> two\\ \\ blanks", "li nk", std::nullopt},
      {"\\303\\251", "\xC3\xA9", std::nullopt},  // é, UTF-8 already
      {"\\304\\343\\272\\303.txt", "\xC4\xE3\xBA\xC3.txt", "你好.txt"},
      {"\\304\\372\\272\\303.txt", "\xC4\xFA\xBA\xC3.txt", "您好.txt"},
      // No byte order mark in a name; bytes outside GBK read as U+FFFD.
      {"\\377\\376.bin", "\xFF\xFE.bin", "\xEF\xBF\xBD\xEF\xBF\xBD.bin"},
      {"\\220\\060\\201\\060", "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const auto entries = parse_ls_output("-rw-r--r-- 1 u g 5 1700000000 " + c.printed + "\n", LsNames::escaped);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, remote_name_text(c.bytes));
    EXPECT_EQ(remote_bytes(entries[0].name), c.bytes);
    EXPECT_EQ(entries[0].displayName, c.shown);
  }
}

TEST(RemoteOutputReaders, StatOutputs) {
  EXPECT_EQ(parse_stat_words("12 1700000000\n").value(), (PathStat{12, "1700000000"}));
  EXPECT_EQ(parse_stat_words("+12").value(), (PathStat{12, std::nullopt}));
  EXPECT_EQ(parse_stat_words(" \n").error(), "Remote stat did not include a file size");
  EXPECT_EQ(parse_stat_words("-1 5").error(), "Remote stat returned an invalid file size");
  const RemoteFullStat dir{true, 4096, "1700000000", 0755, 0, "root", 0, ""};
  EXPECT_EQ(parse_full_stat("directory|4096|1700000000|755|0|root|0|\n").value(), dir);
  const auto odd = parse_full_stat("regular file|x|-3|9|u|me|4294967296|g").value();
  EXPECT_EQ(odd.size, 0u);
  EXPECT_EQ(odd.modified, std::nullopt);
  EXPECT_EQ(odd.perms, std::nullopt);
  EXPECT_EQ(odd.uid, std::nullopt);
  EXPECT_EQ(odd.gid, std::nullopt);
  EXPECT_EQ(parse_full_stat("a|b|c|d|e|f|g|h|i").error(), "Remote stat output could not be parsed");
}

// Every operation with names a shell would misread, on both roads.
TEST_F(SftpCommandsTest, AwkwardNamesGoThroughEveryOperation) {
  const std::vector<std::string> names{"it's \"quoted\"  a|b", "-leading", "new\nline", "bytes-\xff\xfe"};
  for (const bool scp : {false, true}) {
    const fs::path dir = remote(scp ? "shell" : "sftp");
    ASSERT_TRUE(make_remote_dir(tab(scp), text_of(dir)));
    for (const std::string& name : names) {
      SCOPED_TRACE((scp ? "shell road: " : "sftp road: ") + name);
      const fs::path file = dir / name;
      ASSERT_TRUE(make_remote_dir(tab(scp), text_of(dir / (name + ".d"))));
      EXPECT_TRUE(fs::is_directory(dir / (name + ".d")));
      ASSERT_TRUE(touch_remote(tab(scp), text_of(file)));
      EXPECT_TRUE(fs::is_regular_file(file));
      write_text(local("source"), "content of " + name);
      ASSERT_TRUE(transfer_upload_file(tab(scp), local("source"), file.native(), 0, nullptr));
      EXPECT_EQ(read_text(file), "content of " + name);
      auto stat = stat_remote(tab(scp), text_of(file));
      ASSERT_TRUE(stat) << stat.error();
      EXPECT_EQ(stat.value().size, name.size() + 11);
      const auto names_now = listed_names(list_remote_dir(tab(scp), text_of(dir)));
      EXPECT_NE(std::find(names_now.begin(), names_now.end(), remote_name_text(name)), names_now.end());
      const fs::path renamed = dir / (name + " 2");
      ASSERT_TRUE(rename_remote(tab(scp), text_of(file), text_of(renamed)));
      const Status down = transfer_download_file(tab(scp), renamed.native(), local("back"), 0, nullptr);
      ASSERT_TRUE(down) << down.error();
      EXPECT_EQ(read_text(local("back")), "content of " + name);
      ASSERT_TRUE(remove_remote(tab(scp), text_of(renamed), false));
      ASSERT_TRUE(remove_remote(tab(scp), text_of(dir / (name + ".d")), true));
    }
    EXPECT_TRUE(fs::is_empty(dir));
    auto listed = list_remote_dir(tab(scp), text_of(dir));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed.value().empty());
  }
}

TEST_F(SftpCommandsTest, BigFoldersListWholeAgainAndAgain) {
  constexpr int kEntries = 10'000;
  fs::create_directories(remote("big"));
  for (int i = 0; i < kEntries; ++i) std::ofstream(remote("big") / ("entry-" + std::to_string(i)));
  for (const bool scp : {false, true})
    for (int round = 0; round < 2; ++round) {
      const auto listed = list_remote_dir(tab(scp), text_of(remote("big")));
      ASSERT_TRUE(listed) << listed.error();
      EXPECT_EQ(listed.value().size(), std::size_t{kEntries}) << (scp ? "ls" : "sftp") << " round " << round;
    }
}

// A tab's connection also carries its terminal, and the server's own SFTP
// runs in the session process: SFTP sessions opened and closed in a row,
// transfers, a listing beside a running transfer, then a 10,000-entry
// listing. Each reply must reach the client when it arrives, not when the
// connection's owner next wakes up on its own.
TEST_F(SftpCommandsTest, ListingsAfterTransfersBesideAShellKeepPace) {
  constexpr int kEntries = 10'000;
  fs::create_directories(remote("many"));
  for (int i = 0; i < kEntries; ++i) std::ofstream(remote("many") / ("entry-" + std::to_string(i) + ".dat"));
  const testing::Sshd internal(*folder_ / "internal-sftp", *folder_ / "authorized_keys");
  auto connection = signed_in(internal, *folder_ / "id_ed25519");
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->open_shell(80, 24, false, {"shell-and-files", [](std::string_view) {}, {}, {}}));
  const SshTab with_shell(*connection, "shell-and-files", false, dirs_, limiter_);
  const auto timed = [](auto&& step) {
    const auto started = std::chrono::steady_clock::now();
    step();
    return std::chrono::steady_clock::now() - started;
  };
  const auto list_all = [&] {
    const auto listed = list_remote_dir(with_shell, text_of(remote("many")));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed.value().size(), std::size_t{kEntries});
  };

  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SftpSession::open(*connection));
  write_text(local("small"), std::string(300'000, 's'));
  write_text(local("large"), std::string(8 << 20, 'l'));
  for (const std::string name : {"small", "large"}) {
    ASSERT_TRUE(transfer_upload_file(with_shell, local(name), remote(name).native(), 0, nullptr));
    ASSERT_TRUE(transfer_download_file(with_shell, remote(name).native(), local(name + "-back"), 0, nullptr));
    EXPECT_EQ(fs::file_size(local(name + "-back")), fs::file_size(local(name)));
  }
  Status beside;
  std::thread transfer([&] { beside = transfer_upload_file(with_shell, local("large"), remote("beside").native(), 0, nullptr); });
  const auto during = timed(list_all);
  transfer.join();
  EXPECT_TRUE(beside) << beside.error();
  const auto after = timed(list_all);
  // About a hundred round trips each: far below the second a missed wake-up costs each.
  EXPECT_LT(during, 20s);
  EXPECT_LT(after, 20s);

  // Serving again at once stays an exception: an idle session leaves the owner asleep.
  auto idle = SftpSession::open(*connection);
  ASSERT_TRUE(idle);
  const auto cpu_before = std::clock();
  std::this_thread::sleep_for(2s);
  EXPECT_LT(static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC, 0.5);
}

TEST_F(SftpCommandsTest, RenamesNeverLoseData) {
  write_text(remote("source"), "source");
  write_text(remote("target"), "old target");
  fs::create_directories(remote("folder"));
  write_text(remote("folder") / "inside", "kept");
  // Onto a folder: refused, both stay.
  EXPECT_TRUE(rename_remote(tab(false), text_of(remote("source")), text_of(remote("folder"))).error().starts_with("Failed to rename remote file: "));
  EXPECT_EQ(read_text(remote("source")), "source");
  EXPECT_EQ(read_text(remote("folder") / "inside"), "kept");
  // Onto itself, also through another spelling of its folder: refused, kept.
  for (const fs::path& same : {remote("source"), work_ / "remote" / "." / "source"}) {
    EXPECT_FALSE(rename_remote(tab(false), text_of(remote("source")), text_of(same))) << same;
    EXPECT_EQ(read_text(remote("source")), "source");
  }
  // A missing source: the target stays.
  EXPECT_FALSE(rename_remote(tab(false), text_of(remote("missing")), text_of(remote("target"))));
  EXPECT_EQ(read_text(remote("target")), "old target");
  // Onto a file: replaced.
  ASSERT_TRUE(rename_remote(tab(false), text_of(remote("source")), text_of(remote("target"))));
  EXPECT_EQ(read_text(remote("target")), "source");
  EXPECT_FALSE(fs::exists(remote("source")));
  // The shell road moves into a folder, as mv does, and replaces a file.
  write_text(remote("a"), "a");
  ASSERT_TRUE(rename_remote(tab(true), text_of(remote("a")), text_of(remote("folder"))));
  EXPECT_EQ(read_text(remote("folder") / "a"), "a");
  ASSERT_TRUE(rename_remote(tab(true), text_of(remote("folder/a")), text_of(remote("target"))));
  EXPECT_EQ(read_text(remote("target")), "a");
  EXPECT_FALSE(rename_remote(tab(true), text_of(remote("missing")), text_of(remote("target"))));
  EXPECT_EQ(read_text(remote("target")), "a");
}

TEST_F(SftpCommandsTest, DeletesNeverFollowALinkOutOfTheFolder) {
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "shell road" : "sftp road");
    const fs::path outside = remote(scp ? "outside-shell" : "outside-sftp");
    const fs::path chosen = remote(scp ? "chosen-shell" : "chosen-sftp");
    fs::create_directories(outside / "deep");
    write_text(outside / "deep" / "precious", "precious");
    fs::create_directories(chosen / "sub");
    write_text(chosen / "sub" / "file", "x");
    fs::create_symlink(outside, chosen / "sub" / "to-outside");
    fs::create_symlink(outside, remote(scp ? "link-shell" : "link-sftp"));
    ASSERT_TRUE(remove_remote(tab(scp), text_of(chosen), true));
    EXPECT_FALSE(fs::exists(chosen));
    // A folder chosen through a link: only the link goes.
    ASSERT_TRUE(remove_remote(tab(scp), text_of(remote(scp ? "link-shell" : "link-sftp")), true));
    EXPECT_EQ(read_text(outside / "deep" / "precious"), "precious");
  }
  // A file given as a folder is not deleted over SFTP.
  write_text(remote("plain"), "plain");
  EXPECT_TRUE(remove_remote(tab(false), text_of(remote("plain")), true).error().starts_with("Failed to read remote directory "));
  EXPECT_EQ(read_text(remote("plain")), "plain");
}

// The cache of made folders forgets what a delete or a rename took away.
TEST_F(SftpCommandsTest, AFolderMadeDeletedAndMadeAgainTakesUploads) {
  write_text(local("file"), "data");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "shell road" : "sftp road");
    const fs::path x = remote(scp ? "x-shell" : "x-sftp");
    ASSERT_TRUE(make_remote_dir(tab(scp), text_of(x)));
    ASSERT_TRUE(transfer_upload_file(tab(scp), local("file"), (x / "sub" / "one").native(), 0, nullptr));
    ASSERT_TRUE(remove_remote(tab(scp), text_of(x), true));
    ASSERT_FALSE(fs::exists(x));
    const Status again = transfer_upload_file(tab(scp), local("file"), (x / "sub" / "two").native(), 0, nullptr);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_text(x / "sub" / "two"), "data");
    ASSERT_TRUE(rename_remote(tab(scp), text_of(x), text_of(x.string() + "-moved")));
    const Status moved = transfer_upload_file(tab(scp), local("file"), (x / "sub" / "three").native(), 0, nullptr);
    ASSERT_TRUE(moved) << moved.error();
  }
}

TEST_F(SftpCommandsTest, ModeAndOwnerChangeOnlyWhatIsGiven) {
  write_text(remote("f"), "f");
  ASSERT_TRUE(set_remote_stat(tab(false), text_of(remote("f")), {0600, std::nullopt, std::nullopt}));
  EXPECT_EQ(fs::status(remote("f")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(set_remote_stat(tab(true), text_of(remote("f")), {420, std::nullopt, std::nullopt}));
  EXPECT_EQ(fs::status(remote("f")).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  EXPECT_TRUE(set_remote_stat(tab(false), text_of(remote("f")), {}));
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  for (const bool scp : {false, true}) {
    ASSERT_TRUE(set_remote_stat(tab(scp), text_of(remote("f")), {std::nullopt, 12345, 54321}));
    ASSERT_TRUE(set_remote_stat(tab(scp), text_of(remote("f")), {std::nullopt, std::nullopt, 777}));
    struct stat info {};
    ASSERT_EQ(::stat(remote("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 777u);
    ASSERT_TRUE(set_remote_stat(tab(scp), text_of(remote("f")), {std::nullopt, 0, std::nullopt}));
    ASSERT_EQ(::stat(remote("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 777u);
  }
}

TEST_F(SftpCommandsTest, StatsAndFailuresOnBothRoads) {
  fs::create_directories(remote("d"));
  fs::permissions(remote("d"), static_cast<fs::perms>(0755));
  auto sftp_full = full_stat_remote(tab(false), text_of(remote("d")));
  ASSERT_TRUE(sftp_full) << sftp_full.error();
  EXPECT_TRUE(sftp_full.value().isDir);
  EXPECT_EQ(sftp_full.value().perms, 040755u);
  auto shell_full = full_stat_remote(tab(true), text_of(remote("d")));
  ASSERT_TRUE(shell_full) << shell_full.error();
  EXPECT_TRUE(shell_full.value().isDir);
  EXPECT_EQ(shell_full.value().perms, 0755u);
  EXPECT_EQ(shell_full.value().user, testing::current_user());
  EXPECT_TRUE(stat_remote(tab(false), text_of(remote("none"))).error().starts_with("Failed to read remote metadata: No such file"));
  EXPECT_TRUE(stat_remote(tab(true), text_of(remote("none"))).error().starts_with("Remote command failed with exit status 1"));
  EXPECT_TRUE(list_remote_dir(tab(false), text_of(remote("none"))).error().starts_with("Failed to read remote directory: "));
  EXPECT_TRUE(list_remote_dir(tab(true), text_of(remote("none"))).error().starts_with("Remote command failed with exit status 2"));
  EXPECT_TRUE(make_remote_dir(tab(false), text_of(remote("d"))).error().starts_with("Failed to create remote directory: "));
  EXPECT_TRUE(make_remote_dir(tab(true), text_of(remote("d"))));
  EXPECT_TRUE(make_remote_dir(tab(true), text_of(remote("p/q/r"))));
  EXPECT_TRUE(fs::is_directory(remote("p/q/r")));
  write_text(remote("kept"), "kept");
  EXPECT_TRUE(touch_remote(tab(false), text_of(remote("kept"))));
  EXPECT_TRUE(touch_remote(tab(true), text_of(remote("kept"))));
  EXPECT_EQ(read_text(remote("kept")), "kept");
  // The shell road never asks for the SFTP subsystem, which this server cannot start.
  EXPECT_FALSE(list_remote_dir(SshTab(*shell_connection_, "t", false, dirs_, limiter_), text_of(remote("d"))));
}

TEST_F(SftpCommandsTest, EncodingGuessesOnBothRoads) {
  struct Case {
    std::string bytes;
    std::string encoding;
  };
  const std::vector<Case> cases{
      {"", "UTF-8"},
      {"\xEF\xBB\xBFtext", "UTF-8"},
      {std::string("h\0i\0 \0t\0h\0e\0r\0e\0", 16), "UTF-8"},  // UTF-16 of ASCII text
      {std::string("h\0\xE9\0l\0l\0\xF6\0 \0w\0\xF6\0r\0l\0d\0", 22), "UTF-16 LE"},
      {std::string("\0h\0\xE9\0l\0l\0\xF6\0 \0w\0\xF6\0r\0l\0d", 22), "UTF-16 BE"},
      {std::string(70000, 'a') + "\xE4\xB8", "UTF-8"},  // the split character lies past the sample
      // The sample's end cuts a character in two: the cut is not held against UTF-8.
      {std::string(65535, 'a') + "\xE4\xB8\xAD" + std::string(10000, 'b'), "UTF-8"},
      {"\xD6\xD0\xCE\xC4\xCE\xC4\xBC\xFE", "GBK / Windows-936"},
  };
  for (const bool scp : {false, true}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE((scp ? "shell road " : "sftp road ") + std::to_string(i));
      write_text(remote("text"), cases[i].bytes);
      auto guess = detect_remote_encoding(tab(scp), text_of(remote("text")));
      ASSERT_TRUE(guess) << guess.error();
      EXPECT_EQ(guess.value().encoding, cases[i].encoding);
    }
    const auto missing = detect_remote_encoding(tab(scp), text_of(remote("missing")));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with(scp ? "SCP remote error: "
                                                : "Failed to open remote file for encoding detection: No such file"))
        << missing.error();
  }
}

// A 1 MiB upload at 262,144 B/s takes about 4 s (the first second's budget is
// in the bucket); lifting the limit during a transfer speeds it up.
TEST_F(SftpCommandsTest, SpeedLimitPacesAndLiftsWhileRunning) {
  write_text(local("mib"), std::string(1 << 20, 'x'));
  limiter_.set_limit(262144);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(transfer_upload_file(tab(false), local("mib"), remote("mib").native(), 0, nullptr));
  const auto paced = std::chrono::steady_clock::now() - started;
  EXPECT_GE(paced, 2500ms);
  EXPECT_LE(paced, 60s);

  write_text(local("four"), std::string(8 << 20, 'y'));  // about 32 s at the limit
  std::thread lift([&] {
    std::this_thread::sleep_for(1s);
    limiter_.set_limit(0);
  });
  started = std::chrono::steady_clock::now();
  const Status sent = transfer_upload_file(tab(false), local("four"), remote("four").native(), 0, nullptr);
  const auto lifted = std::chrono::steady_clock::now() - started;
  lift.join();
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_LT(lifted, 25s);
  EXPECT_EQ(fs::file_size(remote("four")), 8u << 20);
}

// The server writes every byte of the upload, so the target needs 3 GB of
// room: shared memory spares the disk, the test folder is next, and a
// machine with room in neither cannot run the case.
std::optional<fs::path> room_for(std::uint64_t size, const fs::path& fallback) {
  constexpr std::uint64_t kMargin = 512u << 20;
  for (const fs::path& folder : {fs::path("/dev/shm"), fallback})
    if (fs::is_directory(folder) && free_space(folder) >= size + kMargin) return folder;
  return std::nullopt;
}

TEST_F(SftpCommandsTest, ASparseThreeGigabyteUploadStaysSmallInMemory) {
  if (!kResidentMemoryMeans) GTEST_SKIP() << "resident memory means nothing under the address sanitizer";
  constexpr std::uint64_t kSize = 3'000'000'000;
  const auto room = room_for(kSize, remote(""));
  if (!room) GTEST_SKIP() << "neither /dev/shm nor " << remote("") << " has 3.5 GB free for the uploaded file";
  const testing::TempFolder target_folder(*room);
  ASSERT_FALSE(target_folder.path().empty()) << "cannot make a folder in " << *room;
  const fs::path target = target_folder / "sparse";
  {
    std::ofstream out(local("sparse"), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kSize - 1));
    out.put('z');
  }
  const std::uint64_t before = resident_bytes();
  std::uint64_t peak = before;
  OpProgress watch("t", "op", [&](const OpProgressEvent&) { peak = std::max(peak, resident_bytes()); });
  const Status sent = transfer_upload_file(tab(false), local("sparse"), target.native(), 0, &watch);
  fs::remove(local("sparse"));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(fs::file_size(target), kSize);
  EXPECT_LT(peak - before, 64u << 20);
}

}  // namespace
}  // namespace corvix::transfer::sftp
