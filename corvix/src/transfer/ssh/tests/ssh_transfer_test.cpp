// The SSH file transfer engine against a loopback OpenSSH with the real
// sftp-server, scp and tar: round trips of files and trees by SFTP, SCP and
// tar, resumes, replacing writes that never lose the target, failures that
// must not look like success (full disks, missing tools, a killed server),
// hostile listings and archives, listings that never end and reads that
// drip, remote commands and their endings, and the rate limiter on a fake
// clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "resident_memory.h"
#include "scoped_env.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/exec/shell_quote.h"
#include "sshd_peer.h"
#include "tests/support/build_path.h"
#include "transfer/common/background_commits.h"
#include "transfer/common/kept_parts.h"
#include "transfer/common/rate_limiter.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/common/peer_names.h"
#include "transfer/ssh/remote_copy.h"
#include "core/call_cancel.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/sftp_tree.h"
#include "platform/unique_fd.h"
#include "transfer/ssh/tar_members.h"

namespace corvix::transfer {
namespace {

namespace fs = std::filesystem;
using testing::kResidentMemoryMeans;
using testing::resident_bytes;
using namespace std::chrono_literals;
using testing::ChildProcess;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

using testing::read_text;
using testing::signed_in;
using testing::write_text;

// Every file, link or other non-folder below `folder`.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory() || entry.is_symlink()) found.push_back(entry.path().string());
  return found;
}

class SshTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempFolder();
    const fs::path key = *folder_ / "id_ed25519";
    testing::keygen(key);
    fs::copy_file(key.string() + ".pub", *folder_ / "authorized_keys");
    // A second key whose commands run with a PATH that lacks tar and cp.
    const fs::path tools = *folder_ / "tools";
    fs::create_directories(tools);
    for (const auto& entry : fs::directory_iterator("/usr/bin"))
      if (entry.path().filename() != "tar" && entry.path().filename() != "cp")
        fs::create_symlink(entry.path(), tools / entry.path().filename());
    testing::keygen(*folder_ / "id_tools");
    std::ofstream(*folder_ / "authorized_keys", std::ios::app)
        << "command=\"PATH=" << tools.string() << "; export PATH; eval \\\"$SSH_ORIGINAL_COMMAND\\\"\" "
        << read_text(*folder_ / "id_tools.pub");
    // A third key whose sessions get no SFTP: the subsystem starts but never answers.
    testing::keygen(*folder_ / "id_nosftp");
    std::ofstream(*folder_ / "authorized_keys", std::ios::app)
        << "command=\"case $SSH_ORIGINAL_COMMAND in *sftp-server*) exec sleep 15;; esac; "
           "eval \\\"$SSH_ORIGINAL_COMMAND\\\"\" "
        << read_text(*folder_ / "id_nosftp.pub");
    testing::ScopedEnv sftp("SSHD_SFTP", "/usr/lib/openssh/sftp-server");
    sshd_ = new testing::Sshd(*folder_ / "server", *folder_ / "authorized_keys");
    connection_ = signed_in(*sshd_, key).release();
    signed_in_ = connection_ != nullptr;
  }
  static void TearDownTestSuite() {
    delete connection_;
    delete sshd_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_TRUE(signed_in_) << "sshd did not start or refused the key";
    work_ = *folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_ / "remote");
    fs::create_directories(work_ / "local");
  }

  SshTab tab(bool scp) { return SshTab(*connection_, scp ? "scp-tab" : "sftp-tab", scp, dirs_, limiter_); }
  fs::path remote(const std::string& name) const { return work_ / "remote" / name; }
  fs::path local(const std::string& name) const { return work_ / "local" / name; }
  // No partial or temporary file is left beside the files of a folder.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline testing::TempFolder* folder_ = nullptr;
  static inline testing::Sshd* sshd_ = nullptr;
  static inline ssh::SshConnection* connection_ = nullptr;
  static inline bool signed_in_ = false;
  RemoteDirCache dirs_;
  TransferRateLimiter limiter_;
  fs::path work_;
};

TEST_F(SshTransferTest, FilesRoundTripBySftpAndScp) {
  const std::vector<std::size_t> sizes{0, 1, (1 << 20) - 1, (1 << 20) + 1};
  for (const bool scp : {false, true}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE((scp ? "scp " : "sftp ") + std::to_string(size));
      const std::string data = random_bytes(size, static_cast<unsigned>(size));
      const std::string name = (scp ? "scp-" : "sftp-") + std::to_string(size);
      write_text(local(name), data);
      // Into a folder that does not exist yet, with a name a shell would misread.
      const std::string target = (work_ / "remote" / "new dir" / ("-it's " + name)).string();
      std::vector<OpProgressEvent> events;
      OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
      const Status up = transfer_upload_file(tab(scp), local(name), target, 0, &progress);
      ASSERT_TRUE(up) << up.error();
      EXPECT_EQ(read_text(target), data);
      ASSERT_FALSE(events.empty());
      if (!scp) {
        EXPECT_EQ(events.back().doneBytes, size);
      }
      const Status down = transfer_download_file(tab(scp), target, local(name + ".back"), 0, nullptr);
      ASSERT_TRUE(down) << down.error();
      EXPECT_EQ(read_text(local(name + ".back")), data);
    }
    EXPECT_EQ(names_in(work_ / "remote" / "new dir").size(), sizes.size() * (scp ? 2 : 1));
  }
  EXPECT_EQ(names_in(work_ / "local").size(), sizes.size() * 4);
}

TEST_F(SshTransferTest, ResumesContinueAndRefuseOffsetsPastTheData) {
  const std::string data = random_bytes(300000, 7);
  write_text(remote("file"), data);
  // A download resumed at 100 over an unrelated local file keeps exactly the
  // remote content: no attempt of ours wrote that file's first bytes.
  write_text(local("file"), std::string(150, 'x'));
  Status resumed = transfer_download_file(tab(false), remote("file").string(), local("file"), 100, nullptr);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(read_text(local("file")), data);
  write_text(local("short"), "0123456789");
  resumed = transfer_download_file(tab(false), remote("file").string(), local("short"), 11, nullptr);
  EXPECT_EQ(resumed.error(), "断点续传起点 11 超过本地已有大小 10，请重新完整下载");

  // An upload resumed from what the server already holds.
  write_text(local("up"), data);
  write_text(remote("up"), data.substr(0, 1000));
  resumed = transfer_upload_file(tab(false), local("up"), remote("up").string(), 1000, nullptr);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(read_text(remote("up")), data);
  // An offset past the remote file's end would leave a hole.
  write_text(remote("up2"), "abc");
  resumed = transfer_upload_file(tab(false), local("up"), remote("up2").string(), 1000, nullptr);
  EXPECT_EQ(resumed.error(), "断点续传起点 1000 超过远程文件大小 3");
  EXPECT_EQ(read_text(remote("up2")), "abc");
  EXPECT_EQ(transfer_upload_file(tab(true), local("up"), remote("x").string(), 1, nullptr).error(), kScpNoResume);
  EXPECT_EQ(transfer_download_file(tab(true), remote("file").string(), local("x"), 1, nullptr).error(), kScpNoResume);
}

TEST_F(SshTransferTest, FailuresLeaveTheTargetAndNoCompleteLookingFile) {
  write_text(remote("target"), "old");
  write_text(local("target"), "old");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    // A source that fails to read: /proc/self/mem reads fail at offset 0.
    EXPECT_FALSE(transfer_upload_file(tab(scp), "/proc/self/mem", remote("target").string(), 0, nullptr));
    EXPECT_EQ(read_text(remote("target")), "old");
    // A missing remote file.
    EXPECT_FALSE(transfer_download_file(tab(scp), remote("missing").string(), local("target"), 0, nullptr));
    EXPECT_EQ(read_text(local("target")), "old");
    // A remote folder that cannot be made: its parent is a file.
    write_text(local("data"), "new");
    EXPECT_FALSE(transfer_upload_file(tab(scp), local("data"), remote("target/file").string(), 0, nullptr));
  }
  EXPECT_EQ(names_in(work_ / "remote"), (std::vector<std::string>{"target"}));
  EXPECT_EQ(names_in(work_ / "local"), (std::vector<std::string>{"data", "target"}));
}

TEST_F(SshTransferTest, ReplacingKeepsTheTargetWhenTheRenameCannotWork) {
  auto session = SftpSession::open(*connection_);
  ASSERT_TRUE(session) << session.error();
  SftpSession& sftp = *session.value();
  ASSERT_TRUE(sftp.offers("posix-rename@openssh.com"));
  write_text(remote("a"), "new");
  write_text(remote("b"), "old");
  ASSERT_TRUE(sftp_replace_by_rename(sftp, remote("a").string(), remote("b").string()));
  EXPECT_EQ(read_text(remote("b")), "new");
  // A target that is a non-empty folder cannot be replaced: both stay as they were.
  write_text(remote("c"), "new");
  fs::create_directories(remote("d"));
  write_text(remote("d") / "inside", "kept");
  const Status refused = sftp_replace_by_rename(sftp, remote("c").string(), remote("d").string());
  EXPECT_FALSE(refused);
  EXPECT_EQ(read_text(remote("d") / "inside"), "kept");
  EXPECT_EQ(read_text(remote("c")), "new");
}

TEST_F(SshTransferTest, RemoteCommandsFailWithoutACleanExit) {
  struct Case {
    std::string command;
    std::optional<std::string> out;  // none: a failure
    std::string error;
  };
  const std::vector<Case> cases{
      {"printf 'a\\n'; echo warn >&2", "a\n", ""},
      {"printf '  no such file\\n' >&2; exit 2", std::nullopt, "Remote command failed with exit status 2: no such file"},
      {"printf '  \\n' >&2; exit 1", std::nullopt, "Remote command failed with exit status 1"},
      {"echo partial; kill -9 $$", std::nullopt, "Remote command ended by signal KILL"},
      {"cat " + ssh::shell_quote("it's -x") + " 2>/dev/null || printf quoted", "quoted", ""},
  };
  for (const auto& c : cases) {
    auto ran = ssh_run_command(tab(true), c.command);
    if (c.out) {
      ASSERT_TRUE(ran) << c.command << ": " << ran.error();
      EXPECT_EQ(ran.value(), *c.out);
    } else {
      ASSERT_FALSE(ran) << c.command;
      // The test server's own debug lines come before the command's standard error.
      const std::string& text = ran.error();
      const auto colon = c.error.find(": ");
      EXPECT_TRUE(text.starts_with(c.error.substr(0, colon))) << text;
      if (colon != std::string::npos) {
        EXPECT_TRUE(text.ends_with(c.error.substr(colon + 2))) << text;
      }
    }
  }
  // Folders are made once per tab and cached exactly as asked.
  ASSERT_TRUE(remote_mkdir_p(tab(false), remote("x/y/z/").string()));
  EXPECT_TRUE(fs::is_directory(remote("x/y/z")));
  EXPECT_TRUE(dirs_.is_known_dir("sftp-tab", remote("x/y").string()));
  EXPECT_FALSE(dirs_.is_known_dir("scp-tab", remote("x/y").string()));
  write_text(remote("plain"), "");
  EXPECT_FALSE(remote_mkdir_p(tab(false), remote("plain").string()));
}

TEST_F(SshTransferTest, TreesRoundTripWithoutFollowingLinks) {
  const fs::path tree = local("tree");
  const std::vector<std::string> names{"with blank", "it's \"quoted\"", "-leading", "bytes-\xff\xfe"};
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "sub" / "deeper");
  for (const auto& name : names) write_text(tree / "sub" / name, "content of " + name);
  write_text(tree / "sub" / "deeper" / "big", random_bytes(700000, 5));
  fs::create_symlink("/etc", tree / "outside");
  fs::create_symlink("sub/with blank", tree / "inside");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "tar" : "sftp");
    const fs::path up_to = remote(scp ? "tar" : "sftp") / "tree";
    const fs::path back = local(scp ? "tar" : "sftp") / "back";
    auto up = transfer_upload_tree(tab(scp), tree, up_to.string(), nullptr);
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(up.value().files, names.size() + 1);
    EXPECT_EQ(up.value().dirs, 3u);
    EXPECT_EQ(up.value().skipped, 2u);  // the two links
    EXPECT_FALSE(fs::exists(fs::symlink_status(up_to / "outside")));
    EXPECT_EQ(names_in(up_to), (std::vector<std::string>{"empty", "sub"}));
    EXPECT_EQ(names_in(up_to.parent_path()), (std::vector<std::string>{"tree"}));

    // A link on the server that points out of the tree is not followed down.
    fs::create_symlink("/etc", up_to / "sub" / "escape");
    auto down = transfer_download_tree(tab(scp), up_to.string(), back, nullptr);
    ASSERT_TRUE(down) << down.error();
    EXPECT_EQ(down.value().files, names.size() + 1);
    EXPECT_EQ(down.value().dirs, 3u);
    EXPECT_EQ(down.value().skipped, 1u);
    EXPECT_TRUE(fs::is_directory(back / "empty"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(back / "sub" / "escape")));
    for (const auto& name : names) EXPECT_EQ(read_text(back / "sub" / name), "content of " + name);
    EXPECT_EQ(read_text(back / "sub" / "deeper" / "big"), random_bytes(700000, 5));
    EXPECT_EQ(names_in(back.parent_path()), (std::vector<std::string>{"back"}));

    // Into trees that exist: folders merge, files are replaced.
    write_text(up_to / "sub" / "-leading", "changed on the server");
    write_text(up_to / "kept", "kept");
    ASSERT_TRUE(transfer_upload_tree(tab(scp), tree, up_to.string(), nullptr));
    EXPECT_EQ(read_text(up_to / "sub" / "-leading"), "content of -leading");
    EXPECT_EQ(read_text(up_to / "kept"), "kept");
    write_text(up_to / "sub" / "-leading", "changed again");
    ASSERT_TRUE(transfer_download_tree(tab(scp), up_to.string(), back, nullptr));
    EXPECT_EQ(read_text(back / "sub" / "-leading"), "changed again");
    EXPECT_EQ(read_text(back / "kept"), "kept");
  }
}

TEST_F(SshTransferTest, CopiesRefuseATargetInsideTheirSource) {
  fs::create_directories(remote("src/inner"));
  write_text(remote("src/inner/file"), "data");
  const std::string src = remote("src").string();
  for (const std::string& target : {src, src + "/inner/copy", remote("src/../src").string()})
    EXPECT_EQ(transfer_copy_remote(tab(false), src, target, true, nullptr).error(), "Copy target is the source or inside it")
        << target;
  EXPECT_EQ(transfer_copy_remote(tab(false), src + "/inner/file", remote("src/./inner/file").string(), false, nullptr)
                .error(),
            "Copy target is the source or inside it");
  EXPECT_EQ(read_text(remote("src/inner/file")), "data");
  ASSERT_TRUE(transfer_copy_remote(tab(false), src, remote("dst").string(), true, nullptr));
  EXPECT_EQ(read_text(remote("dst/inner/file")), "data");
  ASSERT_TRUE(transfer_copy_remote(tab(false), src + "/inner/file", remote("one").string(), false, nullptr));
  EXPECT_EQ(read_text(remote("one")), "data");
}

// A link, a FIFO or a folder standing in the chosen folder is never written
// through or replaced: what it names stays as it was, and the entry is
// counted as skipped (or the single file fails).
TEST_F(SshTransferTest, DownloadsNeverWriteThroughWhatStandsInTheFolder) {
  fs::create_directories(remote("tree/sub"));
  write_text(remote("tree/sub/file"), "sub file");
  write_text(remote("tree/top"), "top");
  write_text(remote("tree/pipe"), "pipe");
  write_text(remote("tree/fine"), "fine");
  write_text(remote("single"), "single");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "tar" : "sftp");
    const fs::path outside = local(scp ? "outside-tar" : "outside-sftp");
    fs::create_directories(outside);
    write_text(outside / "victim", "victim");
    const fs::path into = local(scp ? "into-tar" : "into-sftp");
    fs::create_directories(into);
    fs::create_directory_symlink(outside, into / "sub");
    fs::create_symlink(outside / "victim", into / "top");
    ASSERT_EQ(::mkfifo((into / "pipe").c_str(), 0600), 0);

    auto down = transfer_download_tree(tab(scp), remote("tree").string(), into, nullptr);
    ASSERT_TRUE(down) << down.error();
    EXPECT_EQ(read_text(into / "fine"), "fine");
    // By SFTP the folder and its file are skipped, by tar the folder as a whole; the link and the FIFO each.
    EXPECT_EQ(down.value().skipped, scp ? 3u : 4u);
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"victim"}));
    EXPECT_EQ(read_text(outside / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(into / "sub"));
    EXPECT_TRUE(fs::is_symlink(into / "top"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(into / "pipe")));
    EXPECT_EQ(names_in(into), (std::vector<std::string>{"fine", "pipe", "sub", "top"}));

    // One file: the target is a regular file or nothing.
    fs::create_directories(into / "folder");
    for (const std::string name : {"pipe", "top", "folder"}) {
      SCOPED_TRACE(name);
      const Status got = transfer_download_file(tab(scp), remote("single").string(), into / name, 0, nullptr);
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().ends_with("not a regular file")) << got.error();
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(into / "pipe")));
    EXPECT_EQ(read_text(outside / "victim"), "victim");
    EXPECT_EQ(names_in(into), (std::vector<std::string>{"fine", "folder", "pipe", "sub", "top"}));
  }
}

// A FIFO without a writer as the source fails at once instead of holding the call.
TEST_F(SshTransferTest, UploadsOfAFifoFailWithoutWaiting) {
  const fs::path pipe = local("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    auto sent = std::async(std::launch::async, [&] {
      return transfer_upload_file(tab(scp), pipe, remote(scp ? "scp-pipe" : "sftp-pipe").string(), 0, nullptr);
    });
    if (sent.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the upload waits on the FIFO";
      platform::UniqueFd(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // opened and closed: it ends
      sent.wait();
      continue;
    }
    const Status got = sent.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Failed to read local file: not a regular file");
  }
  EXPECT_EQ(names_in(work_ / "remote"), std::vector<std::string>{});
}

// Remote paths too deep or too long to be real are refused before anything
// is asked of the server; deep but real ones are made level by level.
TEST_F(SshTransferTest, DeepRemotePathsAreRefusedOrMadeLevelByLevel) {
  write_text(local("data"), "data");
  std::string levels;
  for (int i = 0; i < 50'000; ++i) levels += "/a";
  std::string many;
  for (int i = 0; i < 5'000; ++i) many += "/d";
  const std::vector<std::pair<std::string, std::string>> refused{
      {remote("long").string() + levels + "/file", "Remote path is longer than 32768 bytes"},
      {remote("many").string() + many + "/file", "Remote path has more than 4096 levels"},
  };
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    for (const auto& [path, error] : refused) {
      const Status sent = transfer_upload_file(tab(scp), local("data"), path, 0, nullptr);
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), error);
      EXPECT_EQ(sent.kind(), ErrorKind::invalid_data);
    }
    std::string deep = remote(scp ? "deep-scp" : "deep-sftp").string();
    for (int i = 0; i < 300; ++i) deep += "/d";
    ASSERT_TRUE(transfer_upload_file(tab(scp), local("data"), deep + "/file", 0, nullptr));
    EXPECT_EQ(read_text(deep + "/file"), "data");
    EXPECT_TRUE(dirs_.is_known_dir(scp ? "scp-tab" : "sftp-tab", deep));
  }
  EXPECT_FALSE(fs::exists(remote("long")));
  EXPECT_FALSE(fs::exists(remote("many")));
}

// Each failing step is named by its own text, and a tree that names no folder
// (the server's root included) is refused before anything moves.
TEST_F(SshTransferTest, FailingStepsAnswerTheirOwnTexts) {
  write_text(local("file"), "data");
  write_text(remote("file"), "data");
  fs::create_directories(remote("folder"));
  const std::string missing_local = local("missing").string();
  struct Case {
    std::string what;
    std::function<Status()> run;
    std::string text;  // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  const auto tree_status = [](const Result<TreeCounts>& r) { return r ? Status{} : Status(r.failure()); };
  const std::vector<Case> cases{
      {"tar download of /", [&] { return tree_status(transfer_download_tree(tab(true), "/", local("root"), nullptr)); },
       "Remote path must point to a file"},
      {"tar download of ///",
       [&] { return tree_status(transfer_download_tree(tab(true), "///", local("root"), nullptr)); },
       "Remote path must point to a file"},
      {"tar download of nothing",
       [&] { return tree_status(transfer_download_tree(tab(true), "", local("root"), nullptr)); },
       "Remote path must point to a file"},
      {"scp upload to nothing",
       [&] { return transfer_upload_file(tab(true), local("file"), "", 0, nullptr); },
       "Remote path must point to a file"},
      {"scp upload to ///",
       [&] { return transfer_upload_file(tab(true), local("file"), "///", 0, nullptr); },
       "Remote path must point to a file"},
      {"tar upload into /", [&] { return tree_status(transfer_upload_tree(tab(true), local(""), "/", nullptr)); },
       "Remote path must point to a file"},
      {"tar upload of a missing folder",
       [&] { return tree_status(transfer_upload_tree(tab(true), missing_local, remote("made").string(), nullptr)); },
       "Failed to resolve local dir: ", true},
      {"sftp upload of a missing file",
       [&] { return transfer_upload_file(tab(false), missing_local, remote("up").string(), 0, nullptr); },
       "Failed to read local file: ", true},
      {"scp upload of a missing file",
       [&] { return transfer_upload_file(tab(true), missing_local, remote("up").string(), 0, nullptr); },
       "Failed to read local file: ", true},
      {"sftp resumed upload of a missing file",
       [&] { return transfer_upload_file(tab(false), missing_local, remote("up").string(), 1, nullptr); },
       "Failed to open local file: ", true},
      {"sftp download of a missing file",
       [&] { return transfer_download_file(tab(false), remote("gone").string(), local("down"), 0, nullptr); },
       "Failed to open remote file: No such file", true},
      {"scp download of a missing file",
       [&] { return transfer_download_file(tab(true), remote("gone").string(), local("down"), 0, nullptr); },
       "SCP remote error: ", true},
      {"copy of a missing file",
       [&] { return transfer_copy_remote(tab(true), remote("gone").string(), remote("copy").string(), false, nullptr); },
       "Failed to open source file: No such file", true},
      {"copy into a missing folder",
       [&] {
         return transfer_copy_remote(tab(false), remote("file").string(), remote("none/copy").string(), false, nullptr);
       },
       "Failed to create target file: No such file", true},
      {"folder copy by cp of a missing folder",
       [&] { return transfer_copy_remote(tab(true), remote("gone").string(), remote("copy").string(), true, nullptr); },
       "Remote command failed with exit status 1: ", true},
  };
  for (const auto& c : cases) {
    const Status got = c.run();
    ASSERT_FALSE(got) << c.what;
    if (c.prefix) {
      EXPECT_TRUE(got.error().starts_with(c.text)) << c.what << ": " << got.error();
    } else {
      EXPECT_EQ(got.error(), c.text) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(local("root")));
  // The tar upload made its destination before the local folder failed, and left nothing in it.
  EXPECT_EQ(names_in(remote("made")), std::vector<std::string>{});
  EXPECT_EQ(names_in(work_ / "remote"), (std::vector<std::string>{"file", "folder", "made"}));
  // A missing folder in SFTP mode: the destination is made, the failed listing counted.
  auto none = transfer_download_tree(tab(false), remote("gone").string(), local("none"), nullptr);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(std::tie(none.value().files, none.value().dirs, none.value().skipped), std::make_tuple(0u, 0u, 1u));
  EXPECT_TRUE(fs::is_directory(local("none")));
}

// The folder cache holds exactly what was recorded, per tab; folders that
// need no making succeed and record nothing.
TEST_F(SshTransferTest, TheFolderCacheKeepsExactPathsPerTab) {
  RemoteDirCache dirs;
  dirs.remember_dir("a", "/srv/a");
  dirs.remember_dir("a", "/srv/a");
  dirs.remember_dir("b", "/srv/a");
  struct Row {
    std::string tab, path;
    bool known;
  };
  for (const auto& row : std::vector<Row>{{"a", "/srv/a", true}, {"a", "/srv/a/", false}, {"a", "/srv", false},
                                          {"b", "/srv/a", true}, {"c", "/srv/a", false}})
    EXPECT_EQ(dirs.is_known_dir(row.tab, row.path), row.known) << row.tab << " " << row.path;
  dirs.forget_dirs("a");
  EXPECT_FALSE(dirs.is_known_dir("a", "/srv/a"));
  EXPECT_TRUE(dirs.is_known_dir("b", "/srv/a"));

  for (const bool scp : {false, true})
    for (const std::string path : {"", "/", "///", "./", "~/", ".", "~"}) {
      EXPECT_TRUE(remote_mkdir_p(tab(scp), path)) << path;  // "mkdir -p -- ''" would fail
      EXPECT_FALSE(dirs_.is_known_dir(tab(scp).id(), path)) << path;
    }
  for (const std::string file : {"/report.txt", "report.txt"}) EXPECT_TRUE(ensure_remote_parent_dir(tab(true), file));
  ASSERT_TRUE(ensure_remote_parent_dir(tab(true), remote("p/q/").string()));
  EXPECT_TRUE(fs::is_directory(remote("p/q")));
  EXPECT_TRUE(dirs_.is_known_dir("scp-tab", remote("p/q").string()));
  EXPECT_FALSE(dirs_.is_known_dir("scp-tab", remote("p").string()));
}

// What a reporter hears of trees and copies: totals first, then each file
// once its bytes are in and again once it counts as done; the roads that
// leave the work to the server report once, with all counts 0.
TEST_F(SshTransferTest, TreesAndCopiesReportTheirProgressInOrder) {
  fs::create_directories(local("tree/sub"));
  write_text(local("tree/sub/three"), "333");
  write_text(local("tree/five"), "55555");
  std::vector<OpProgressEvent> events;
  OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
  using Row = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::string>;
  const auto rows = [&] {
    std::vector<Row> out;
    for (const auto& e : events) out.emplace_back(e.doneBytes, e.totalBytes, e.doneFiles, e.totalFiles, e.current);
    events.clear();
    return out;
  };

  const std::string tree = local("tree").string() + "/";
  ASSERT_TRUE(transfer_upload_tree(tab(false), tree, remote("up").string(), &progress));
  auto heard = rows();
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0], Row(0, 8, 0, 2, tree));  // the local folder as it was given
  EXPECT_EQ(heard[1], Row(5, 8, 0, 2, "five"));
  EXPECT_EQ(heard[2], Row(5, 8, 1, 2, "five"));
  EXPECT_EQ(heard[4], Row(8, 8, 2, 2, "sub/three"));

  ASSERT_TRUE(transfer_download_tree(tab(false), remote("up").string(), local("down"), &progress));
  heard = rows();
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0], Row(0, 8, 0, 2, "up"));
  // Breadth first: the top file before the one in the subfolder.
  EXPECT_EQ(heard[1], Row(5, 8, 0, 2, "five"));
  EXPECT_EQ(heard[2], Row(5, 8, 1, 2, "five"));
  EXPECT_EQ(heard[3], Row(8, 8, 1, 2, "sub/three"));
  EXPECT_EQ(heard[4], Row(8, 8, 2, 2, "sub/three"));
  EXPECT_EQ(read_text(local("down/sub/three")), "333");

  ASSERT_TRUE(transfer_download_tree(tab(true), remote("up").string(), local("tar/up"), &progress));
  EXPECT_EQ(rows(), std::vector<Row>{Row(0, 0, 0, 0, "up")});
  ASSERT_TRUE(transfer_upload_tree(tab(true), local("tree"), remote("tar/tree").string(), &progress));
  EXPECT_EQ(rows(), std::vector<Row>{Row(0, 0, 0, 0, local("tree").string())});
  ASSERT_TRUE(transfer_copy_remote(tab(true), remote("up").string(), remote("cp").string(), true, &progress));
  EXPECT_EQ(rows(), std::vector<Row>{Row(0, 0, 0, 0, "up")});
  EXPECT_EQ(read_text(remote("cp/sub/three")), "333");
}

// Trees of many files keep several in flight: what each file hears and where
// it lands must still follow the walk, one file that fails in the middle
// stops an upload with its own text and leaves no temporary file, a file
// that cannot be read is skipped, and a cancelled tree ends at once.
TEST_F(SshTransferTest, ManyFilesInFlightKeepTheirOrderErrorsAndCancel) {
  constexpr int kFiles = 300;
  const fs::path tree = local("many");
  fs::create_directories(tree / "top");
  fs::create_directories(tree / "sub");
  for (int i = 0; i < kFiles; ++i)
    write_text(tree / (i % 3 ? "sub" : "top") / ("f" + std::to_string(i)), "file " + std::to_string(i));
  write_text(tree / "sub" / "large", random_bytes(600000, 3));  // more than one request: sent alone
  const TreeListing walk = walk_local_tree(tree);
  std::vector<std::string> walk_order;
  for (const auto& file : walk.files) walk_order.push_back(file.rel_path);
  const auto all_below = [](const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) names.push_back(entry.path().filename().string());
    return names;
  };
  const auto stray = [&](const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& name : all_below(root))
      if (name.find(".zembrik-") != std::string::npos) found.push_back(name);
    return found;
  };

  std::vector<OpProgressEvent> events;
  OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
  // Each file is done once, in walk order, with the bytes of those before it.
  const auto expect_walk_order = [&](const std::vector<std::string>& order) {
    std::vector<std::string> done;
    std::uint64_t last_bytes = 0;
    for (const auto& e : events) {
      EXPECT_GE(e.doneBytes, last_bytes);
      last_bytes = e.doneBytes;
      if (e.doneFiles == done.size() + 1) done.push_back(e.current);
    }
    EXPECT_EQ(done, order);
    EXPECT_EQ(events.back().doneBytes, events.back().totalBytes);
    events.clear();
  };

  auto up = transfer_upload_tree(tab(false), tree, remote("many").string(), &progress);
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up.value().files, kFiles + 1u);
  expect_walk_order(walk_order);
  for (const auto& rel : walk_order) {
    ASSERT_EQ(read_text(remote("many") / rel), read_text(tree / rel)) << rel;
  }
  EXPECT_EQ(stray(remote("many")), std::vector<std::string>{});

  // Down again, with one file the server will not open: it alone is skipped.
  ::chmod(remote("many/sub/f100").c_str(), 0);
  auto down = transfer_download_tree(tab(false), remote("many").string(), local("back"), &progress);
  ::chmod(remote("many/sub/f100").c_str(), 0644);
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(down.value().skipped, ::geteuid() == 0 ? 0u : 1u);  // root reads it anyway
  for (const auto& rel : walk_order) {
    if (rel != "sub/f100") {
      ASSERT_EQ(read_text(local("back") / rel), read_text(tree / rel)) << rel;
    }
  }
  EXPECT_EQ(stray(local("back")), std::vector<std::string>{});
  events.clear();

  // A folder where a file in the middle should go fails the upload with that
  // file's text; the files before it are in place and no temporary file stays.
  fs::create_directories(remote("again/sub/f151/inside"));
  auto blocked = transfer_upload_tree(tab(false), tree, remote("again").string(), &progress);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("Failed to replace remote file"), std::string::npos) << blocked.error();
  const auto failing = std::find(walk_order.begin(), walk_order.end(), "sub/f151");
  for (auto it = walk_order.begin(); it != failing; ++it) {
    ASSERT_EQ(read_text(remote("again") / *it), read_text(tree / *it)) << *it;
  }
  EXPECT_EQ(stray(remote("again")), std::vector<std::string>{});
  events.clear();

  // Cancelled after a few files: both directions end at once with the
  // cancel's text, and a download leaves no partial file.
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "upload");
    CallCancel cancel;
    OpProgress cancelling("t", "op", [&](const OpProgressEvent& e) {
      if (e.doneFiles == 10) cancel.cancel();
    });
    Result<TreeCounts> moved = TreeCounts{};
    const auto started = std::chrono::steady_clock::now();
    {
      CallCancel::Scope scope(cancel);
      moved = download ? transfer_download_tree(tab(false), remote("many").string(), local("cancelled"), &cancelling)
                       : transfer_upload_tree(tab(false), tree, remote("cancelled").string(), &cancelling);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().find("aborted"), std::string::npos) << moved.error();
  }
  EXPECT_EQ(stray(local("cancelled")), std::vector<std::string>{});
}

// A copy on the server moves no data over this side's budget: with a limit of
// 64 KiB/s a megabyte copied through the client still takes well under the
// sixteen seconds a paced copy would.
TEST_F(SshTransferTest, CopiesOnTheServerAreNotPaced) {
  write_text(remote("big"), random_bytes(1 << 20, 3));
  limiter_.set_limit(64 * 1024);
  const auto started = std::chrono::steady_clock::now();
  const Status copied = transfer_copy_remote(tab(false), remote("big").string(), remote("copy").string(), false, nullptr);
  const auto took = std::chrono::steady_clock::now() - started;
  limiter_.set_limit(0);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_text(remote("copy")), read_text(remote("big")));
  EXPECT_LT(took, 8s);
}

// A server whose SFTP subsystem never answers: an SCP tab still copies a
// folder with the server's cp, while a file copy, which needs SFTP, gives up
// after the ten seconds of the version exchange.
TEST_F(SshTransferTest, WithoutSftpFolderCopiesOnScpTabsStillWork) {
  auto connection = signed_in(*sshd_, *folder_ / "id_nosftp");
  ASSERT_TRUE(connection) << "the key without SFTP was refused";
  const SshTab scp_tab(*connection, "nosftp", true, dirs_, limiter_);
  fs::create_directories(remote("src/sub"));
  write_text(remote("src/sub/file"), "data");
  const auto started = std::chrono::steady_clock::now();
  const Status folder = transfer_copy_remote(scp_tab, remote("src").string(), remote("copy").string(), true, nullptr);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(read_text(remote("copy/sub/file")), "data");

  const auto waited_from = std::chrono::steady_clock::now();
  const Status file =
      transfer_copy_remote(scp_tab, remote("src/sub/file").string(), remote("one").string(), false, nullptr);
  const auto waited = std::chrono::steady_clock::now() - waited_from;
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("Failed to initialize SFTP session: ")) << file.error();
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 14s);
}

// A small tmpfs, unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(SshTransferTest, FullDisksFailWithoutCompleteLookingFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const SmallDisk remote_disk(remote("full"));
  const SmallDisk local_disk(local("full"));
  if (!remote_disk.mounted() || !local_disk.mounted()) GTEST_SKIP() << "no tmpfs here: " << remote_disk.why();
  const std::string data = random_bytes(3 << 20, 11);
  write_text(local("big"), data);
  write_text(remote("big"), data);
  fs::create_directories(local("tree/sub"));
  write_text(local("tree/sub/big"), data);
  fs::create_directories(remote("tree/sub"));
  write_text(remote("tree/sub/big"), data);
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    EXPECT_FALSE(transfer_upload_file(tab(scp), local("big"), remote("full/big").string(), 0, nullptr));
    EXPECT_FALSE(transfer_download_file(tab(scp), remote("big").string(), local("full/big"), 0, nullptr));
    // By tar the whole tree fails; by SFTP a file that failed is at least counted as skipped.
    for (auto tree : {transfer_upload_tree(tab(scp), local("tree"), remote("full/tree").string(), nullptr),
                      transfer_download_tree(tab(scp), remote("tree").string(), local("full/tree"), nullptr)}) {
      if (scp) {
        EXPECT_FALSE(tree);
      } else if (tree) {
        EXPECT_EQ(tree.value().skipped, 1u);
      }
    }
    EXPECT_EQ(files_below(remote("full")), std::vector<std::string>{});
    EXPECT_EQ(files_below(local("full")), std::vector<std::string>{});
  }
}

TEST_F(SshTransferTest, MissingRemoteToolsFailTarAndFallBackForCopies) {
  auto connection = signed_in(*sshd_, *folder_ / "id_tools");
  ASSERT_TRUE(connection) << "the key with the reduced PATH was refused";
  const SshTab scp_tab(*connection, "tools", true, dirs_, limiter_);
  fs::create_directories(local("tree/sub"));
  write_text(local("tree/sub/file"), "data");
  auto up = transfer_upload_tree(scp_tab, local("tree"), remote("tree").string(), nullptr);
  ASSERT_FALSE(up);
  EXPECT_TRUE(up.error().starts_with("Remote tar failed: exit status 127")) << up.error();
  EXPECT_EQ(files_below(remote("")), std::vector<std::string>{});
  EXPECT_EQ(names_in(remote("tree")), std::vector<std::string>{});
  fs::create_directories(remote("src/empty"));
  write_text(remote("src/file"), "data");
  auto down = transfer_download_tree(scp_tab, remote("src").string(), local("back"), nullptr);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Failed to tar remote directory: Remote command failed with exit status 127: "))
      << down.error();
  EXPECT_EQ(names_in(work_ / "local"), (std::vector<std::string>{"tree"}));
  // A folder that is not there: tar's own status and words.
  down = transfer_download_tree(tab(true), remote("missing").string(), local("missing"), nullptr);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Failed to tar remote directory: Remote command failed with exit status 2: "))
      << down.error();
  EXPECT_NE(down.error().find("tar: "), std::string::npos) << down.error();

  // A folder copy without the server's cp goes through the client.
  const SshTab sftp_tab(*connection, "tools", false, dirs_, limiter_);
  std::vector<OpProgressEvent> events;
  OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
  const Status copied = transfer_copy_remote(sftp_tab, remote("src").string(), remote("copy").string(), true, &progress);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_text(remote("copy/file")), "data");
  EXPECT_TRUE(fs::is_directory(remote("copy/empty")));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1].totalFiles, 1u);  // after the label, the counted totals
  EXPECT_EQ(events[1].totalBytes, 4u);
  EXPECT_EQ(events.back().doneFiles, 1u);
  EXPECT_EQ(events.back().doneBytes, 4u);
}

// Process ids whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

// A connection of its own and the server process that serves it, to be killed.
struct Served {
  std::unique_ptr<ssh::SshConnection> connection;
  pid_t server = 0;
};
Served served_connection(const testing::Sshd& sshd, const fs::path& key) {
  Served served;
  const auto before = children_of(sshd.pid);
  served.connection = signed_in(sshd, key);
  if (!served.connection) return served;
  // The connection's own server process; a busy machine may list it a moment late.
  std::vector<pid_t> serving;
  testing::eventually(
      [&] {
        serving.clear();
        for (const pid_t pid : children_of(sshd.pid))
          if (std::find(before.begin(), before.end(), pid) == before.end()) serving.push_back(pid);
        return serving.size() == 1;
      },
      std::chrono::seconds(10));
  if (serving.size() == 1) served.server = serving[0];
  return served;
}

// A reporter that kills `server` once the first bytes have moved.
struct KillOnFirstBytes {
  pid_t server;
  bool killed = false;
  OpProgress progress{"t", "op", [this](const OpProgressEvent& e) {
                        if (killed || e.doneBytes == 0) return;
                        for (const pid_t pid : children_of(server)) ::kill(pid, SIGKILL);
                        ::kill(server, SIGKILL);
                        killed = true;
                      }};
};

TEST_F(SshTransferTest, KilledServersFailWithoutCompleteLookingFiles) {
  const std::string data = random_bytes(4 << 20, 13);
  write_text(local("big"), data);
  write_text(remote("big"), data);
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    auto served = served_connection(*sshd_, *folder_ / "id_ed25519");
    ASSERT_TRUE(served.connection);
    ASSERT_GT(served.server, 0);
    // Paced, so the server is killed while the data moves.
    TransferRateLimiter slow;
    slow.set_limit(1 << 20);
    const SshTab tab(*served.connection, "killed", false, dirs_, slow);
    KillOnFirstBytes kill{served.server};
    const Status moved = upload ? transfer_upload_file(tab, local("big"), remote("copy").string(), 0, &kill.progress)
                                : transfer_download_file(tab, remote("big").string(), local("copy"), 0, &kill.progress);
    EXPECT_TRUE(kill.killed);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(fs::exists(upload ? remote("copy") : local("copy")));
  }
  // The cut download's bytes stay under their partial name, for its resume.
  const auto left = names_in(work_ / "local");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with(".copy.zembrik-part-")) << left[0];
}

// The temporary file an upload to `target` is writing, once it holds bytes:
// a regular file beside it, named after it with ".zembrik-upload-", that was
// not there `before`.
std::optional<fs::path> upload_temporary(const fs::path& target, const std::vector<std::string>& before) {
  const std::string prefix = target.filename().string() + ".zembrik-upload-";
  std::optional<fs::path> found;
  std::error_code listing;
  for (fs::directory_iterator it(target.parent_path(), listing), end; !listing && it != end; it.increment(listing)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    // Names come and go while the uploads run: nothing here may throw.
    std::error_code failed;
    if (name.starts_with(prefix) && std::find(before.begin(), before.end(), name) == before.end() &&
        !entry.is_symlink(failed) && !failed && entry.is_regular_file(failed) && !failed &&
        entry.file_size(failed) > 0 && !failed)
      found = entry.path();
  }
  return found;
}

// An SCP upload of `size` bytes "p" from a pipe: fed until the sink has
// written some of its temporary file, then `meanwhile` runs with that file;
// the rest is fed when `whole`, else the pipe closes. It always ends.
Status piped_scp_upload(const SshTab& tab, const fs::path& target, std::size_t size,
                        const std::function<void(const fs::path&)>& meanwhile, bool whole,
                        const std::string& keep_key = {}) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Error{"pipe failed"};
  platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
  ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) before.push_back(entry.path().filename());
  auto upload = std::async(std::launch::async,
                           [&] { return scp_upload_file(tab, read_end.get(), size, target, keep_key); });
  const std::string data(size, 'p');
  std::size_t fed = 0;
  const auto feed = [&](std::size_t up_to) {
    if (const auto n = ::write(write_end.get(), data.data() + fed, up_to - fed); n > 0) fed += static_cast<std::size_t>(n);
  };
  std::optional<fs::path> temporary;
  EXPECT_TRUE(testing::eventually(
      [&] {
        feed(std::min<std::size_t>(size, 1 << 20));
        temporary = upload_temporary(target, before);
        return temporary.has_value();
      },
      10s))
      << "the sink wrote nothing beside " << target;
  if (temporary) meanwhile(*temporary);
  if (whole)
    testing::eventually(
        [&] {
          feed(size);
          return fed == size || upload.wait_for(0s) == std::future_status::ready;
        },
        30s);
  write_end.reset();
  EXPECT_EQ(upload.wait_for(30s), std::future_status::ready);
  return upload.get();
}

void kill_server(pid_t server) {
  for (const pid_t pid : children_of(server)) ::kill(pid, SIGKILL);
  ::kill(server, SIGKILL);
}

// A reporter that kills `server` once at least `at` bytes have moved, and
// remembers the last count it heard before.
struct KillAt {
  pid_t server;
  std::uint64_t at;
  std::uint64_t done = 0;
  bool killed = false;
  OpProgress progress{"t", "op", [this](const OpProgressEvent& e) {
                        if (killed) return;
                        done = e.doneBytes;
                        if (e.doneBytes < at) return;
                        kill_server(server);
                        killed = true;
                      }};
};

// A transfer cut off by a lost connection at about 15 % keeps what it wrote
// under its temporary name (never the target's) and its resume, on a new
// connection of the same tab, starts there and ends byte-identical, leaving
// no temporary. Downloads and SFTP uploads.
TEST_F(SshTransferTest, ACutTransferResumesFromWhatItWrote) {
  const std::string data = random_bytes(4 << 20, 23);
  write_text(local("big"), data);
  write_text(remote("big"), data);
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    const fs::path target = upload ? remote("copy") : local("copy");
    auto served = served_connection(*sshd_, *folder_ / "id_ed25519");
    ASSERT_TRUE(served.connection);
    ASSERT_GT(served.server, 0);
    TransferRateLimiter slow;
    slow.set_limit(1 << 20);
    KillAt kill{served.server, data.size() * 15 / 100};
    const SshTab cut(*served.connection, "resumed", false, dirs_, slow);
    const Status moved = upload ? transfer_upload_file(cut, local("big"), target.string(), 0, &kill.progress)
                                : transfer_download_file(cut, remote("big").string(), target, 0, &kill.progress);
    ASSERT_TRUE(kill.killed);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(fs::exists(target));
    const auto kept = names_in(target.parent_path());
    ASSERT_EQ(kept.size(), 2u) << "the cut transfer kept no part";
    const std::uint64_t from = kill.done;
    ASSERT_GE(from, data.size() * 15 / 100);
    ASSERT_LT(from, data.size());

    auto again = signed_in(*sshd_, *folder_ / "id_ed25519");
    ASSERT_TRUE(again);
    const SshTab resumed(*again, "resumed", false, dirs_, limiter_);
    std::vector<OpProgressEvent> events;
    OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
    const Status done = upload ? transfer_upload_file(resumed, local("big"), target.string(), from, &progress)
                               : transfer_download_file(resumed, remote("big").string(), target, from, &progress);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_text(target), data);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].doneBytes, from) << "the resume did not start where the cut one stopped";
    for (std::size_t i = 2; i < events.size(); ++i) EXPECT_GT(events[i].doneBytes, from);
    EXPECT_EQ(events.back().doneBytes, data.size());
    EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"big", "copy"}));
  }
}

// An upload cut off by a lost connection leaves its temporary file on the
// server; the next upload of the same paths removes it, and nothing else's:
// not another program's upload of the same target at its own name, not
// another file's, not a folder, not a link. Both roads.
TEST_F(SshTransferTest, TheNextUploadRemovesWhatALostOneLeft) {
  const std::string data = random_bytes(4 << 20, 21);
  write_text(local("big"), data);
  const std::vector<std::string> others{"big.zembrik-upload-1-2", "big.zembrik-upload-part",
                                        "other.zembrik-upload-part"};
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    const fs::path folder = remote(scp ? "scp" : "sftp");
    fs::create_directories(folder / "folder.zembrik-upload-part");
    for (const std::string& name : others) write_text(folder / name, "someone else's");
    const fs::path outside = work_ / (scp ? "outside-scp" : "outside-sftp");
    write_text(outside, "outside");
    fs::create_symlink(outside, folder / "big.zembrik-upload-link");
    auto served = served_connection(*sshd_, *folder_ / "id_ed25519");
    ASSERT_TRUE(served.connection);
    ASSERT_GT(served.server, 0);
    if (scp) {
      TransferRateLimiter unpaced;
      const SshTab cut(*served.connection, "cut", true, dirs_, unpaced);
      // From a pipe, kept as the upload of local("big") would be.
      const std::string key = KeptParts::key("upload", "cut", (folder / "big").string(), local("big").string());
      EXPECT_FALSE(piped_scp_upload(cut, folder / "big", 4 << 20, [&](const fs::path&) { kill_server(served.server); },
                                    false, key));
    } else {
      TransferRateLimiter slow;
      slow.set_limit(1 << 20);
      KillOnFirstBytes kill{served.server};
      EXPECT_FALSE(transfer_upload_file(SshTab(*served.connection, "cut", false, dirs_, slow), local("big"),
                                        (folder / "big").string(), 0, &kill.progress));
      ASSERT_TRUE(kill.killed);
    }
    EXPECT_EQ(names_in(folder).size(), others.size() + 3) << "the cut upload left no temporary file";
    ASSERT_TRUE(transfer_upload_file(SshTab(*connection_, "cut", scp, dirs_, limiter_), local("big"),
                                     (folder / "big").string(), 0, nullptr));
    EXPECT_EQ(read_text(folder / "big"), data);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"big", others[0], "big.zembrik-upload-link", others[1],
                                                          "folder.zembrik-upload-part", others[2]}));
    for (const std::string& name : others) EXPECT_EQ(read_text(folder / name), "someone else's");
    EXPECT_EQ(read_text(outside), "outside");
    EXPECT_TRUE(fs::is_symlink(folder / "big.zembrik-upload-link"));
  }
}

// Puts a link to `victim` in place of `temporary`, in one step.
void swap_in_link(const fs::path& temporary, const fs::path& victim) {
  const fs::path link = temporary.string() + ".planted";
  fs::create_symlink(victim, link);
  fs::rename(link, temporary);
}

// A reporter that runs `meanwhile` once, on the first bytes that moved.
struct OnFirstBytes {
  std::function<void()> meanwhile;
  bool ran = false;
  OpProgress progress{"t", "op", [this](const OpProgressEvent& e) {
                        if (ran || e.doneBytes == 0) return;
                        ran = true;
                        meanwhile();
                      }};
};

// Two uploads to one target at once, the second whole while the first is
// under way: each writes its own temporary and moves only that one, so both
// succeed with their own bytes placed, the target ends as the later one's
// file whole, and no temporary stays. Every pair of roads.
TEST_F(SshTransferTest, TwoUploadsToOneTargetAtOnceEachPlaceTheirOwnFile) {
  const std::string first = random_bytes(2 << 20, 31), second = random_bytes(3 << 20, 32);
  write_text(local("first"), first);
  write_text(local("second"), second);
  auto other = signed_in(*sshd_, *folder_ / "id_ed25519");
  ASSERT_TRUE(other);
  for (const bool scp_first : {false, true})
    for (const bool scp_second : {false, true}) {
      SCOPED_TRACE(std::string(scp_first ? "scp" : "sftp") + " then " + (scp_second ? "scp" : "sftp"));
      const fs::path folder = remote(std::string("both-") + (scp_first ? "c" : "f") + (scp_second ? "c" : "f"));
      fs::create_directories(folder);
      const fs::path target = folder / "target";
      Status during;
      std::string placed_meanwhile;
      const auto second_upload = [&] {
        during = transfer_upload_file(SshTab(*other, "other", scp_second, dirs_, limiter_), local("second"),
                                      target.string(), 0, nullptr);
        placed_meanwhile = read_text(target);
      };
      Status up;
      if (scp_first) {
        // The first from a pipe, the second while its sink writes.
        up = piped_scp_upload(tab(true), target, first.size(), [&](const fs::path&) { second_upload(); }, true);
      } else {
        TransferRateLimiter slow;
        slow.set_limit(4 << 20);
        OnFirstBytes hook{second_upload};
        up = transfer_upload_file(SshTab(*connection_, "sftp-tab", false, dirs_, slow), local("first"),
                                  target.string(), 0, &hook.progress);
        ASSERT_TRUE(hook.ran);
      }
      ASSERT_TRUE(during) << during.error();
      EXPECT_TRUE(placed_meanwhile == second) << "the second upload answered success without its bytes in place";
      ASSERT_TRUE(up) << up.error();
      const std::string now = read_text(target);
      EXPECT_TRUE(now == (scp_first ? std::string(first.size(), 'p') : first)) << "the target is not the first file whole";
      EXPECT_EQ(names_in(folder), std::vector<std::string>{"target"});
    }
}

// A link put in place of an upload's temporary while it is written is never
// written through and never moved over the target: the upload fails, the
// link's target and the upload's target keep their bytes, and the link stays
// where it was put. Both roads.
TEST_F(SshTransferTest, ALinkSwappedInForTheTemporaryIsNeverMovedOrWrittenThrough) {
  const std::string data = random_bytes(2 << 20, 33);
  write_text(local("data"), data);
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    const fs::path folder = remote(scp ? "scp" : "sftp");
    const fs::path target = folder / "target";
    const fs::path victim = work_ / (scp ? "victim-scp" : "victim-sftp");
    fs::create_directories(folder);
    write_text(target, "old");
    write_text(victim, "victim");
    std::optional<fs::path> swapped;
    const auto swap = [&](const fs::path& temporary) {
      swap_in_link(temporary, victim);
      swapped = temporary;
    };
    Status up;
    if (scp) {
      up = piped_scp_upload(tab(true), target, data.size(), swap, true);
    } else {
      TransferRateLimiter slow;
      slow.set_limit(4 << 20);
      OnFirstBytes hook{[&] {
        if (auto temporary = upload_temporary(target, {"target"})) swap(*temporary);
      }};
      up = transfer_upload_file(SshTab(*connection_, "sftp-tab", false, dirs_, slow), local("data"), target.string(),
                                0, &hook.progress);
    }
    ASSERT_TRUE(swapped) << "no temporary to swap";
    EXPECT_FALSE(up) << "an upload whose temporary was swapped answered success";
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(read_text(victim), "victim");
    EXPECT_TRUE(fs::is_symlink(*swapped));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"target", swapped->filename().string()}));
  }
}

// A folder removed on the server since the last upload into it is made again:
// the cache forgets it when the upload finds it missing. Its parents too, once
// they are gone as well. A path that is now a file stays a failure. Both roads.
TEST_F(SshTransferTest, UploadsIntoAFolderRemovedMeanwhileMakeItAgain) {
  write_text(local("data"), "data");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    const fs::path road = remote(scp ? "scp" : "sftp");
    const fs::path target = road / "gone/deeper/file";
    ASSERT_TRUE(transfer_upload_file(tab(scp), local("data"), target.string(), 0, nullptr));
    for (const fs::path& removed : {road / "gone/deeper", road / "gone"}) {
      fs::remove_all(removed);
      const Status again = transfer_upload_file(tab(scp), local("data"), target.string(), 0, nullptr);
      ASSERT_TRUE(again) << removed << ": " << again.error();
      EXPECT_EQ(read_text(target), "data");
      EXPECT_EQ(names_in(road), std::vector<std::string>{"gone"});
    }
    ASSERT_TRUE(transfer_upload_file(tab(scp), local("data"), (road / "now-a-file/file").string(), 0, nullptr));
    fs::remove_all(road / "now-a-file");
    write_text(road / "now-a-file", "x");
    EXPECT_FALSE(transfer_upload_file(tab(scp), local("data"), (road / "now-a-file/file").string(), 0, nullptr));
    EXPECT_EQ(read_text(road / "now-a-file"), "x");
    // A tree into a folder removed since the last tree went there.
    fs::create_directories(local("tree/sub"));
    write_text(local("tree/sub/file"), "tree");
    const std::string tree = (road / "trees/tree").string();
    ASSERT_TRUE(transfer_upload_tree(tab(scp), local("tree"), tree, nullptr));
    fs::remove_all(road / "trees");
    const auto again = transfer_upload_tree(tab(scp), local("tree"), tree, nullptr);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_text(road / "trees/tree/sub/file"), "tree");
  }
  // Through the raw-bytes road too.
  ASSERT_TRUE(transfer_upload_file(tab(false), local("data"), remote("bytes/file").string(), 0, nullptr));
  fs::remove_all(remote("bytes"));
  OpProgressTicker ticker;
  std::string body = "raw";
  const Status raw = sftp_put_replacing(tab(false), remote("bytes/file").string(),
                                        [&](char* to, std::size_t size) -> Result<std::size_t> {
                                          const std::size_t n = std::min(size, body.size());
                                          std::copy_n(body.data(), n, to);
                                          body.erase(0, n);
                                          return n;
                                        },
                                        ticker);
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(read_text(remote("bytes/file")), "raw");
}

// Servers that do not offer posix-rename, or offer it and refuse it, get the
// route through a backup of the target.
TEST(ReplaceWithoutPosixRenameTest, TheOldTargetStaysWhenTheSecondRenameFails) {
  for (const std::string mode : {"strike", "refuse"}) {
    SCOPED_TRACE(mode);
    const testing::ScopedEnv sftp_server(
        "SSHD_SFTP",
        "/usr/bin/python3 " + zembrik::testing::build_path(CORVIX_PEERS "/sftp_posix_rename.py") + " " + mode);
    testing::KeyedSshd keyed;
    auto connection = signed_in(*keyed.server, keyed.key);
    ASSERT_TRUE(connection) << "sshd did not start or refused the key";
    auto session = SftpSession::open(*connection);
    ASSERT_TRUE(session) << session.error();
    SftpSession& sftp = *session.value();
    ASSERT_EQ(sftp.offers("posix-rename@openssh.com"), mode == "refuse");
    const fs::path dir = keyed.folder / "files";
    fs::create_directories(dir);
    write_text(dir / "new", "new");
    write_text(dir / "target", "old");
    const Status replaced = sftp_replace_by_rename(sftp, (dir / "new").string(), (dir / "target").string());
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_text(dir / "target"), "new");
    // A new file that is gone: the target goes aside, its replacement fails, and it comes back.
    EXPECT_FALSE(sftp_replace_by_rename(sftp, (dir / "gone").string(), (dir / "target").string()));
    EXPECT_EQ(read_text(dir / "target"), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"target"});
    // A folder in the way is never moved aside.
    write_text(dir / "new", "new");
    fs::create_directories(dir / "folder");
    write_text(dir / "folder" / "inside", "kept");
    EXPECT_FALSE(sftp_replace_by_rename(sftp, (dir / "new").string(), (dir / "folder").string()));
    EXPECT_EQ(read_text(dir / "folder" / "inside"), "kept");
    EXPECT_EQ(read_text(dir / "new"), "new");
  }
}

// A scripted server whose listings, SCP conversations and archives try to
// escape, exhaust or end early.
class HostileServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempFolder();
    const fs::path key = *folder_ / "host";
    testing::keygen(key);
    fs::create_directories(*folder_ / "root");
    write_text(*folder_ / "root" / "good", "good");
    server_ = new ChildProcess(zembrik::testing::build_path(CORVIX_PEERS "/hostile_sftp.py"),
                               {key.string(), (*folder_ / "root").string()});
    std::string port;
    server_->wait_for([&](const std::string& line) {
      port = line;
      return true;
    }, 30s);
    if (port.empty()) return;
    const std::string listed = testing::run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", key.string() + ".pub"});
    connection_ = new ssh::SshConnection();
    signed_in_ = static_cast<bool>(
        testing::sign_in(*connection_, {std::stoi(port), listed.substr(listed.find("SHA256:"), 50), "pw", "secret pw", {}}));
  }
  static void TearDownTestSuite() {
    delete connection_;
    if (server_) ::kill(static_cast<pid_t>(server_->pid()), SIGTERM);
    delete server_;
    delete folder_;
  }
  void SetUp() override { ASSERT_TRUE(signed_in_) << "hostile server did not start or refused the password"; }

  SshTab tab(bool scp) { return SshTab(*connection_, "h", scp, dirs_, limiter_); }
  // The commands the server was asked to run, one a line.
  static std::string commands() { return read_text(*folder_ / "root" / "commands.log"); }

  static inline testing::TempFolder* folder_ = nullptr;
  static inline ChildProcess* server_ = nullptr;
  static inline ssh::SshConnection* connection_ = nullptr;
  static inline bool signed_in_ = false;
  RemoteDirCache dirs_;
  TransferRateLimiter limiter_;
};

TEST_F(HostileServerTest, UnsafeNamesAndHugeSizesAreRefused) {
  testing::TempFolder folder;
  ssh::SshConnection& connection = *connection_;
  RemoteDirCache dirs;
  TransferRateLimiter limiter;
  const fs::path chosen = folder / "chosen" / "tree";
  auto down = transfer_download_tree(SshTab(connection, "h", false, dirs, limiter), "/", chosen, nullptr);
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(down.value().files, 1u);
  EXPECT_EQ(down.value().skipped, 4u);
  EXPECT_EQ(read_text(chosen / "good"), "good");
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(folder / "chosen")) written.push_back(entry.path().string());
  EXPECT_EQ(written, (std::vector<std::string>{chosen.string(), (chosen / "good").string()}));
  EXPECT_FALSE(fs::exists(folder / "chosen" / "x"));

  const Status huge = transfer_download_file(SshTab(connection, "h", true, dirs, limiter), "big", folder / "big", 0, nullptr);
  EXPECT_FALSE(huge);
  EXPECT_TRUE(huge.error().find("does not fit") != std::string::npos) << huge.error();
  EXPECT_FALSE(fs::exists(folder / "big"));

  // Archives whose members climb out, are absolute or link out are refused
  // whole; set-id files and links are left out; nothing lands outside.
  struct TarCase {
    std::string folder;
    std::optional<TreeCounts> counts;  // none: refused
  };
  const std::vector<TarCase> tars{{"dotdot", std::nullopt},
                                  {"absolute", std::nullopt},
                                  {"hardlink", std::nullopt},
                                  {"setuid", TreeCounts{1, 0, 1}},
                                  {"symlink", TreeCounts{2, 0, 1}}};
  const fs::path tars_root = folder / "tars";
  for (const auto& c : tars) {
    SCOPED_TRACE(c.folder);
    const fs::path into = tars_root / "chosen" / c.folder;
    auto got = transfer_download_tree(SshTab(connection, "h", true, dirs, limiter), "/" + c.folder, into, nullptr);
    if (!c.counts) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with("Refused archive member ")) << got.error();
      EXPECT_FALSE(fs::exists(into));
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value().files, c.counts->files);
    EXPECT_EQ(got.value().skipped, c.counts->skipped);
    EXPECT_EQ(read_text(into / "good"), "good");
    for (const auto& file : files_below(into)) {
      const fs::file_status status = fs::symlink_status(file);
      EXPECT_TRUE(fs::is_regular_file(status)) << file;
      EXPECT_EQ(status.permissions() & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none) << file;
    }
  }
  std::vector<std::string> landed;
  for (const auto& file : files_below(tars_root)) landed.push_back(fs::relative(file, tars_root).string());
  std::sort(landed.begin(), landed.end());
  EXPECT_EQ(landed, (std::vector<std::string>{"chosen/setuid/good", "chosen/symlink/good", "chosen/symlink/link/passwd"}));
  EXPECT_FALSE(fs::exists(folder / "escaped"));
  EXPECT_FALSE(fs::exists(*folder_ / "root" / "absolute"));
}

// The scripted server answers a command and sends its exit status and close
// at once, often in the same read as the answer to the exec request.
TEST_F(HostileServerTest, ACommandThatEndsAtOnceKeepsItsExitStatus) {
  for (int i = 0; i < 50; ++i) {
    const auto ran = ssh_run_command(tab(true), "mkdir -p -- '/made'");
    ASSERT_TRUE(ran) << "run " << i << ": " << ran.error();
  }
}

// Archives that give one name twice (a file, then a link or a FIFO of the same
// name) are refused whole; names with control characters, from archives and
// from listings, are left out; only the good file lands.
TEST_F(HostileServerTest, RepeatedNamesAndControlCharactersNeverLand) {
  testing::TempFolder folder;
  fs::create_directories(*folder_ / "root" / "ctl");
  write_text(*folder_ / "root" / "ctl" / "good", "good");
  for (const std::string tar : {"repeated", "repeatedfifo", "repeateddir"}) {
    SCOPED_TRACE(tar);
    const fs::path into = folder / tar;
    auto got = transfer_download_tree(tab(true), "/" + tar, into, nullptr);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Refused archive member ")) << got.error();
    EXPECT_TRUE(got.error().ends_with(": the name is repeated")) << got.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(into)));
  }
  struct Case {
    bool scp;
    std::string folder;
    TreeCounts counts;
  };
  for (const Case& c : {Case{true, "/control", {1, 0, 3}}, Case{false, "/ctl", {1, 0, 5}}}) {
    SCOPED_TRACE(c.folder);
    const fs::path into = folder / ("into" + c.folder);
    auto got = transfer_download_tree(tab(c.scp), c.folder, into, nullptr);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value().files, c.counts.files);
    EXPECT_EQ(got.value().dirs, c.counts.dirs);
    EXPECT_EQ(got.value().skipped, c.counts.skipped);
    std::vector<std::string> landed;
    for (const auto& entry : fs::directory_iterator(into)) landed.push_back(entry.path().filename().string());
    EXPECT_EQ(landed, std::vector<std::string>{"good"});
  }
}

// A listing of 23,000 names of 3,000 bytes is refused by its size, not held whole.
TEST_F(HostileServerTest, ListingsAreBoundedByTheirBytes) {
  auto sftp = SftpSession::open(*connection_);
  ASSERT_TRUE(sftp) << sftp.error();
  const auto listed = sftp.value()->list("/huge");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "listing of more than 64 MiB of names");
  // The session still answers.
  EXPECT_TRUE(sftp.value()->list("/ctl"));
}

// An archive that never ends stops once the folder could not also hold its
// extracted copy, and leaves nothing behind.
TEST_F(HostileServerTest, AnEndlessArchiveStopsBeforeTheDiskFills) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  testing::TempFolder folder;
  const SmallDisk disk(folder / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs here: " << disk.why();
  auto got = transfer_download_tree(tab(true), "/endless", folder / "disk" / "tree", nullptr);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Remote archive of more than ")) << got.error();
  EXPECT_TRUE(got.error().ends_with(" bytes does not fit in the local folder")) << got.error();
  EXPECT_TRUE(fs::is_empty(folder / "disk"));
}

// Listings that never end and a file that drips: each exchange ends with a
// clear error within its limit, and the session stays usable after the
// listings that end on a count or a time.
TEST_F(HostileServerTest, EndlessListingsAndDripsEndWithinTheirLimits) {
  auto opened = SftpSession::open(*connection_);
  ASSERT_TRUE(opened) << opened.error();
  SftpSession& session = *opened.value();

  const auto fast = session.list("/empty-fast");
  ASSERT_FALSE(fast);
  EXPECT_EQ(fast.error(), "the server answered the listing 64 times without a name");

  session.set_listing_limit(1500ms);
  const auto slow_started = std::chrono::steady_clock::now();
  const auto slow = session.list("/empty-slow");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "the listing took longer than 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - slow_started, 10s);
  const auto listed = session.list("/");
  EXPECT_TRUE(listed) << listed.error();

  // A byte every 0.2 s keeps every wait short; the minimum rate ends it.
  session.set_min_rate({1000ms, 4096});
  const auto handle = session.open_file("/drip", kSftpRead);
  ASSERT_TRUE(handle) << handle.error();
  std::uint64_t dripped = 0;
  const auto drip_started = std::chrono::steady_clock::now();
  const auto read = session.read_all(handle.value(), 0, [&](std::string_view bytes) {
    dripped += bytes.size();
    return Status{};
  });
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("the server is too slow: ")) << read.error();
  EXPECT_GT(dripped, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - drip_started, 10s);
}

// Cancelling the call that runs a listing ends its wait on the server at once.
TEST_F(HostileServerTest, ACancelledCallEndsItsListing) {
  CallCancel cancel;
  std::promise<Result<std::vector<SftpEntry>>> ended;
  auto answer = ended.get_future();
  std::thread call([&] {
    CallCancel::Scope scope(cancel);
    auto opened = SftpSession::open(*connection_);
    if (!opened) return ended.set_value(opened.failure());
    ended.set_value(opened.value()->list("/empty-slow"));
  });
  // The listing would run for 64 answers of 0.5 s each.
  EXPECT_EQ(answer.wait_for(1s), std::future_status::timeout);
  const auto cancelled = std::chrono::steady_clock::now();
  cancel.cancel();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  call.join();
  const auto listing = answer.get();
  ASSERT_FALSE(listing);
  EXPECT_NE(listing.error().find("aborted: the tab was closed"), std::string::npos) << listing.error();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 5s);
}

// Odd and hostile "scp -f" sources: time lines are acknowledged, the name
// in the header never picks the local path, and every failure names its
// cause and leaves no file at the chosen path or beside it.
TEST_F(HostileServerTest, ScpDownloadsOfOddHeadersAndEndings) {
  struct Case {
    std::string source;
    std::string error;  // empty: the file arrives as "hello"
  };
  const std::vector<Case> cases{
      {"timed", ""},
      {"climbing", ""},
      {"slashed", ""},
      {"nosize", "SCP response did not include a file size"},
      {"twoblanks", "SCP response contained an invalid file size"},
      {"negative", "SCP response contained an invalid file size"},
      {"overflow", "SCP response contained an invalid file size"},
      {"folder", "SCP remote error: 0755 0 sub"},
      {"empty", "Unexpected SCP response byte: 0"},
      {"bell", "Unexpected SCP response byte: 7"},
      {"warning", "SCP remote error: scp: just a warning"},
      {"error", "SCP remote error: scp: /missing: No such file or directory"},
      {"timeloop", "SCP response held too many time lines"},
      {"longline", "SCP response line is too long"},
      {"midfile", "Failed to read SCP file data: early eof"},
      {"latewarning", "Remote SCP command failed: scp: read error"},
      {"badexit", "Remote SCP command failed: exit status 3"},
  };
  testing::TempFolder folder;
  const fs::path into = folder / "a" / "b";
  fs::create_directories(into);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const fs::path target = into / ("got-" + c.source);
    const Status got = transfer_download_file(tab(true), c.source, target, 0, nullptr);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(read_text(target), "hello");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      EXPECT_FALSE(fs::exists(target));
    }
  }
  std::vector<std::string> landed;
  for (const auto& file : files_below(folder.path())) landed.push_back(fs::relative(file, folder.path()).string());
  std::sort(landed.begin(), landed.end());
  EXPECT_EQ(landed, (std::vector<std::string>{"a/b/got-climbing", "a/b/got-slashed", "a/b/got-timed"}));
}

// "scp -t" sinks that warn, refuse, answer nonsense, stop mid-file or fail
// after the data: the error is the sink's own, and the temporary file is
// removed afterwards.
TEST_F(HostileServerTest, ScpUploadsToRefusingOrBrokenSinks) {
  struct Case {
    std::string sink;
    std::vector<std::string> errors;  // any one of them
  };
  const std::vector<Case> cases{
      {"warning", {"Remote SCP command failed: scp: just a warning"}},
      {"refused", {"Remote SCP command failed: scp: no space left on device"}},
      {"blank", {"Remote SCP command failed"}},
      {"invalid", {"Invalid SCP acknowledgement byte: 67"}},
      // Whether the sink's end meets our data or our wait for its answer depends on the window.
      {"midfile", {"Failed to send SCP file data: ", "Failed to read SCP acknowledgement: "}},
      {"lateerror", {"Remote SCP command failed: scp: write failed"}},
      {"badexit", {"Remote SCP command failed: exit status 4"}},
  };
  testing::TempFolder folder;
  write_text(folder / "data", random_bytes(1 << 20, 17));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    const std::string target = "/up-" + c.sink + "/file";
    const Status sent = transfer_upload_file(tab(true), folder / "data", target, 0, nullptr);
    ASSERT_FALSE(sent);
    const bool named = std::any_of(c.errors.begin(), c.errors.end(), [&](const std::string& e) {
      return e.ends_with(": ") ? sent.error().starts_with(e) : sent.error() == e;
    });
    EXPECT_TRUE(named) << sent.error();
    const std::string log = commands();
    const auto sink = log.rfind("set -C && exec 3> '/up-" + c.sink + "/file.zembrik-upload-");
    ASSERT_NE(sink, std::string::npos) << log;
    const auto removed = log.find("|| rm -f -- '/up-" + c.sink + "/file.zembrik-upload-", sink);
    EXPECT_NE(removed, std::string::npos) << log;
  }
  EXPECT_EQ(fs::file_size(folder / "data"), 1u << 20);
}

// Archives made by GNU tar (GNU and pax long names) and by Python (a pax name that climbs out), whole and damaged.
// The OpenSSH extensions of a version answer are taken up only with the
// version each is known by; a real sftp-server offers all of them.
TEST_F(SshTransferTest, SftpExtensionsAreTakenUpOnlyWithTheirVersion) {
  const auto pair = [](const std::string& name, const std::string& version) {
    std::string out;
    for (const std::string& s : {name, version}) {
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((s.size() >> shift) & 0xff);
      out += s;
    }
    return out;
  };
  struct Row {
    std::string name, version;
    bool taken;
  };
  const std::vector<Row> rows{
      {"limits@openssh.com", "1", true},   {"hardlink@openssh.com", "1", true},
      {"hardlink@openssh.com", "2", false}, {"fsync@openssh.com", "1", true},
      {"statvfs@openssh.com", "2", true},   {"statvfs@openssh.com", "1", false},
      {"other@example.com", "1", false},
  };
  for (const auto& row : rows) {
    const auto taken = sftp_version_extensions(pair(row.name, row.version));
    EXPECT_EQ(taken.contains(row.name), row.taken) << row.name << " " << row.version;
  }
  auto session = SftpSession::open(*connection_);
  ASSERT_TRUE(session) << session.error();
  for (const char* name : {"limits@openssh.com", "hardlink@openssh.com", "fsync@openssh.com", "statvfs@openssh.com"})
    EXPECT_TRUE(session.value()->offers(name)) << name;
}

TEST(TarArchiveCheckTest, LongNamesPassDamagedAndClimbingArchivesAreRefused) {
  testing::TempFolder folder;
  const std::string long_name(150, 'n');
  fs::create_directories(folder / "tree" / "dir");
  write_text(folder / "tree" / "dir" / long_name, "x");
  const auto check = [](const fs::path& archive) {
    platform::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    return check_tar_archive(fd.get());
  };
  for (const std::string format : {"gnu", "posix"}) {
    const fs::path archive = folder / (format + ".tar");
    testing::run("/usr/bin/tar", {"-c", "-f", archive.string(), "--format=" + format, "-C", (folder / "tree").string(),
                                  "--", "."});
    auto plan = check(archive);
    ASSERT_TRUE(plan) << format << ": " << plan.error();
    EXPECT_EQ(plan.value().files, 1u);
    EXPECT_EQ(plan.value().dirs, 1u);
    EXPECT_EQ(plan.value().extract, (std::vector<std::string>{"./dir/", "./dir/" + long_name})) << format;

    std::string bytes = read_text(archive);
    write_text(folder / "short.tar", bytes.substr(0, 700));
    EXPECT_EQ(check(folder / "short.tar").error(), "Archive ends early");
    bytes[3] ^= 1;
    write_text(folder / "damaged.tar", bytes);
    EXPECT_EQ(check(folder / "damaged.tar").error(), "Archive header is damaged");
  }
  const fs::path climbing = folder / "climbing.tar";
  testing::run("/usr/bin/python3", {"-c", "import io,sys,tarfile\n"
                                          "t=tarfile.open(sys.argv[1],'w',format=tarfile.PAX_FORMAT)\n"
                                          "i=tarfile.TarInfo('../' + 'x'*120); i.size=1\n"
                                          "t.addfile(i, io.BytesIO(b'x')); t.close()",
                                    climbing.string()});
  auto refused = check(climbing);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with("name climbs out with \"..\"")) << refused.error();
}

// Many more files than may wait at once all take their names with their
// bytes; one whose target became a folder meanwhile is counted and leaves no
// partial file behind.
TEST(BackgroundCommitsTest, EveryFileLandsOrIsCountedAndNoPartialFileStays) {
  const testing::TempFolder dir;
  auto root = LocalFolder::open(dir.path(), false);
  ASSERT_TRUE(root) << root.error();
  constexpr int kFiles = 3 * BackgroundCommits::kBacklog;
  std::uint32_t failed = 0;
  {
    BackgroundCommits commits;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      auto partial = PartialFile::below(root.value(), name);
      ASSERT_TRUE(partial) << partial.error();
      ASSERT_TRUE(partial.value().write("bytes of " + name));
      if (i == 7) fs::create_directory(dir.path() / name);
      commits.commit(std::move(partial).value());
    }
    failed = commits.finish();
  }
  EXPECT_EQ(failed, 1u);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path().filename().string().find(".zembrik-part-"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(entries, std::size_t{kFiles});
  for (int i = 0; i < kFiles; ++i) {
    if (i == 7) continue;
    EXPECT_EQ(read_text(dir.path() / ("f" + std::to_string(i))), "bytes of f" + std::to_string(i));
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "f7"));
}

TEST(PeerNamesTest, NamesThatCouldLeaveTheFolderAreRefused) {
  using namespace std::string_view_literals;
  for (const std::string_view bad : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "/etc"sv, "a\\b"sv, "a\0b"sv, "esc\x1b[0m"sv,
                                    "bell\a"sv, "cr\r"sv, "lf\n"sv, "\x01"sv, "del\x7f"sv, "\x1f"sv})
    EXPECT_FALSE(is_safe_peer_name(bad)) << bad;
  for (const std::string_view good : {"a"sv, "..a"sv, "-x"sv, "it's"sv, "\xff"sv}) EXPECT_TRUE(is_safe_peer_name(good)) << good;
}

TEST_F(SshTransferTest, ThreeHundredMegabytesStreamBothWays) {
  constexpr std::size_t kSize = 300'000'000;
  {
    std::ofstream out(local("big"), std::ios::binary);
    const std::string block = random_bytes(1 << 20, 3);
    for (std::size_t done = 0; done < kSize; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kSize - done)));
  }
  const std::uint64_t before = resident_bytes();
  std::uint64_t peak = 0;
  OpProgress watch("t", "op", [&](const OpProgressEvent&) { peak = std::max(peak, resident_bytes()); });
  ASSERT_TRUE(transfer_upload_file(tab(false), local("big"), remote("big").string(), 0, &watch));
  ASSERT_TRUE(transfer_download_file(tab(false), remote("big").string(), local("big.back"), 0, &watch));
  if (kResidentMemoryMeans) {
    EXPECT_LT(peak - std::min(peak, before), 64u << 20);
  }
  const std::string sum = testing::run("/usr/bin/sha256sum", {local("big").string(), remote("big").string(),
                                                              local("big.back").string()});
  std::istringstream lines(sum);
  std::string a, b, c, ignored;
  lines >> a >> ignored >> b >> ignored >> c;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  fs::remove(local("big"));
  fs::remove(remote("big"));
  fs::remove(local("big.back"));
}

TEST(TransferRateLimiterTest, PacesEveryAmountAndAlwaysEnds) {
  TransferRateLimiter::Clock::time_point now{};
  std::chrono::milliseconds slept{0};
  TransferRateLimiter limiter({[&] { return now; }, [&](std::chrono::milliseconds wait) {
                                 slept += wait;
                                 now += wait;
                               }});
  limiter.throttle(1 << 30);  // unlimited
  EXPECT_EQ(slept.count(), 0);
  limiter.set_limit(262144);
  now += 2s;  // idle: the bucket is full
  limiter.throttle(262144);
  EXPECT_EQ(slept.count(), 0);
  limiter.throttle(262144);
  EXPECT_EQ(slept.count(), 1000);
  // Ten times the limit at once, from an empty bucket: about ten seconds.
  slept = 0ms;
  limiter.throttle(10 * 262144);
  EXPECT_GE(slept.count(), 9990);
  EXPECT_LE(slept.count(), 10010);
  EXPECT_EQ(limiter.limit(), 262144u);
}


// A STATUS body: code, message, language tag.
std::string status_body(std::uint32_t code, std::string_view message) {
  std::string body;
  const auto u32 = [&body](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  u32(code);
  u32(static_cast<std::uint32_t>(message.size()));
  body += message;
  u32(0);
  return body;
}

TEST(SftpStatusText, NamesTheStatusOnce) {
  const std::vector<std::tuple<std::uint32_t, std::string, std::string>> cases = {
      {3, "Permission denied", "Permission denied"},
      {3, "permission denied by policy", "permission denied by policy"},
      {3, "", "Permission denied"},
      {2, "No such file or directory", "No such file or directory"},
      {4, "quota exceeded", "Failure: quota exceeded"},
      {3, "Perm", "Permission denied: Perm"},
  };
  for (const auto& [code, message, text] : cases) {
    const auto status = sftp_status_reply(status_body(code, message));
    ASSERT_TRUE(status) << message;
    EXPECT_EQ(status->text, text) << message;
  }
}

}  // namespace
}  // namespace corvix::transfer
