// The SSH file transfer engine against a loopback OpenSSH with the real
// sftp-server and scp: round trips by SFTP and SCP, resumes, replacing writes
// that never lose the target, failures that must not look like success,
// remote commands and their endings, and the rate limiter on a fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "scoped_env.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/exec/shell_quote.h"
#include "ssh/tests/sshd_peer.h"
#include "transfer/common/rate_limiter.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/common/peer_names.h"
#include "transfer/ssh/remote_copy.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

class NoQuestions final : public ssh::AuthPrompter {
 public:
  Result<ssh::AuthAnswer> ask(const ssh::AuthQuestion&, const std::function<bool()>&) override {
    return Error{"no questions"};
  }
  void keep_password(const std::string&) override {}
};

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SshTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempFolder();
    const fs::path key = *folder_ / "id_ed25519";
    testing::keygen(key);
    fs::copy_file(key.string() + ".pub", *folder_ / "authorized_keys");
    testing::ScopedEnv sftp("SSHD_SFTP", "/usr/lib/openssh/sftp-server");
    sshd_ = new testing::Sshd(*folder_ / "server", *folder_ / "authorized_keys");
    connection_ = new ssh::SshConnection();
    const std::string user = testing::run("/usr/bin/id", {"-un"});
    const ssh::HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(sshd_->port), user.substr(0, user.find('\n')),
                               "target host", sshd_->fingerprint, false};
    if (!connection_->handshake(hop, std::nullopt, "SSH connection failed")) return;
    NoQuestions prompter;
    const ssh::AuthSettings settings{hop.user, hop.label, "key", std::nullopt, key.string(), std::nullopt};
    signed_in_ = connection_->with_session(
        [&](ssh::SessionDriver& driver) { return ssh::ssh_authenticate(driver, settings, prompter); }).ok();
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
      write_file(local(name), data);
      // Into a folder that does not exist yet, with a name a shell would misread.
      const std::string target = (work_ / "remote" / "new dir" / ("-it's " + name)).string();
      std::vector<OpProgressEvent> events;
      OpProgress progress("t", "op", [&](const OpProgressEvent& e) { events.push_back(e); });
      const Status up = transfer_upload_file(tab(scp), local(name), target, 0, &progress);
      ASSERT_TRUE(up) << up.error();
      EXPECT_EQ(read_file(target), data);
      ASSERT_FALSE(events.empty());
      if (!scp) {
        EXPECT_EQ(events.back().doneBytes, size);
      }
      const Status down = transfer_download_file(tab(scp), target, local(name + ".back"), 0, nullptr);
      ASSERT_TRUE(down) << down.error();
      EXPECT_EQ(read_file(local(name + ".back")), data);
    }
    EXPECT_EQ(names_in(work_ / "remote" / "new dir").size(), sizes.size() * (scp ? 2 : 1));
  }
  EXPECT_EQ(names_in(work_ / "local").size(), sizes.size() * 4);
}

TEST_F(SshTransferTest, ResumesContinueAndRefuseOffsetsPastTheData) {
  const std::string data = random_bytes(300000, 7);
  write_file(remote("file"), data);
  // A download resumed at 100 over a longer local file keeps exactly the remote content.
  write_file(local("file"), data.substr(0, 100) + std::string(50, 'x'));
  Status resumed = transfer_download_file(tab(false), remote("file").string(), local("file"), 100, nullptr);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(read_file(local("file")), data);
  write_file(local("short"), "0123456789");
  resumed = transfer_download_file(tab(false), remote("file").string(), local("short"), 11, nullptr);
  EXPECT_EQ(resumed.error(), "断点续传起点 11 超过本地已有大小 10，请重新完整下载");

  // An upload resumed from what the server already holds.
  write_file(local("up"), data);
  write_file(remote("up"), data.substr(0, 1000));
  resumed = transfer_upload_file(tab(false), local("up"), remote("up").string(), 1000, nullptr);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(read_file(remote("up")), data);
  // An offset past the remote file's end would leave a hole.
  write_file(remote("up2"), "abc");
  resumed = transfer_upload_file(tab(false), local("up"), remote("up2").string(), 1000, nullptr);
  EXPECT_EQ(resumed.error(), "断点续传起点 1000 超过远程文件大小 3");
  EXPECT_EQ(read_file(remote("up2")), "abc");
  EXPECT_EQ(transfer_upload_file(tab(true), local("up"), remote("x").string(), 1, nullptr).error(), kScpNoResume);
  EXPECT_EQ(transfer_download_file(tab(true), remote("file").string(), local("x"), 1, nullptr).error(), kScpNoResume);
}

TEST_F(SshTransferTest, FailuresLeaveTheTargetAndNoCompleteLookingFile) {
  write_file(remote("target"), "old");
  write_file(local("target"), "old");
  for (const bool scp : {false, true}) {
    SCOPED_TRACE(scp ? "scp" : "sftp");
    // A source that fails to read: /proc/self/mem reads fail at offset 0.
    EXPECT_FALSE(transfer_upload_file(tab(scp), "/proc/self/mem", remote("target").string(), 0, nullptr));
    EXPECT_EQ(read_file(remote("target")), "old");
    // A missing remote file.
    EXPECT_FALSE(transfer_download_file(tab(scp), remote("missing").string(), local("target"), 0, nullptr));
    EXPECT_EQ(read_file(local("target")), "old");
    // A remote folder that cannot be made: its parent is a file.
    write_file(local("data"), "new");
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
  write_file(remote("a"), "new");
  write_file(remote("b"), "old");
  ASSERT_TRUE(sftp_replace_by_rename(sftp, remote("a").string(), remote("b").string()));
  EXPECT_EQ(read_file(remote("b")), "new");
  // A target that is a non-empty folder cannot be replaced: both stay as they were.
  write_file(remote("c"), "new");
  fs::create_directories(remote("d"));
  write_file(remote("d") / "inside", "kept");
  const Status refused = sftp_replace_by_rename(sftp, remote("c").string(), remote("d").string());
  EXPECT_FALSE(refused);
  EXPECT_EQ(read_file(remote("d") / "inside"), "kept");
  EXPECT_EQ(read_file(remote("c")), "new");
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
  write_file(remote("plain"), "");
  EXPECT_FALSE(remote_mkdir_p(tab(false), remote("plain").string()));
}

TEST_F(SshTransferTest, TreesRoundTripWithoutFollowingLinks) {
  const fs::path tree = local("tree");
  const std::vector<std::string> names{"with blank", "it's \"quoted\"", "-leading", "bytes-\xff\xfe"};
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "sub" / "deeper");
  for (const auto& name : names) write_file(tree / "sub" / name, "content of " + name);
  write_file(tree / "sub" / "deeper" / "big", random_bytes(700000, 5));
  fs::create_symlink("/etc", tree / "outside");
  fs::create_symlink("sub/with blank", tree / "inside");
  auto up = transfer_upload_tree(tab(false), tree, remote("tree").string(), nullptr);
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up.value().files, names.size() + 1);
  EXPECT_EQ(up.value().dirs, 3u);
  EXPECT_EQ(up.value().skipped, 2u);  // the two links
  EXPECT_FALSE(fs::exists(fs::symlink_status(remote("tree") / "outside")));

  // A link on the server that points out of the tree is not followed down.
  fs::create_symlink("/etc", remote("tree") / "sub" / "escape");
  auto down = transfer_download_tree(tab(false), remote("tree").string(), local("back"), nullptr);
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(down.value().files, names.size() + 1);
  EXPECT_EQ(down.value().skipped, 1u);
  EXPECT_TRUE(fs::is_directory(local("back") / "empty"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(local("back") / "sub" / "escape")));
  for (const auto& name : names) EXPECT_EQ(read_file(local("back") / "sub" / name), "content of " + name);
  EXPECT_EQ(read_file(local("back") / "sub" / "deeper" / "big"), random_bytes(700000, 5));
}

TEST_F(SshTransferTest, CopiesRefuseATargetInsideTheirSource) {
  fs::create_directories(remote("src/inner"));
  write_file(remote("src/inner/file"), "data");
  const std::string src = remote("src").string();
  for (const std::string& target : {src, src + "/inner/copy", remote("src/../src").string()})
    EXPECT_EQ(transfer_copy_remote(tab(false), src, target, true, nullptr).error(), "Copy target is the source or inside it")
        << target;
  EXPECT_EQ(transfer_copy_remote(tab(false), src + "/inner/file", remote("src/./inner/file").string(), false, nullptr)
                .error(),
            "Copy target is the source or inside it");
  EXPECT_EQ(read_file(remote("src/inner/file")), "data");
  ASSERT_TRUE(transfer_copy_remote(tab(false), src, remote("dst").string(), true, nullptr));
  EXPECT_EQ(read_file(remote("dst/inner/file")), "data");
  ASSERT_TRUE(transfer_copy_remote(tab(false), src + "/inner/file", remote("one").string(), false, nullptr));
  EXPECT_EQ(read_file(remote("one")), "data");
}

// A scripted server whose listings and SCP headers try to escape or exhaust.
TEST(HostileServerTest, UnsafeNamesAndHugeSizesAreRefused) {
  testing::TempFolder folder;
  const fs::path key = folder / "host";
  testing::keygen(key);
  fs::create_directories(folder / "root");
  write_file(folder / "root" / "good", "good");
  ChildProcess server(CORVIX_PEERS "/hostile_sftp.py", {key.string(), (folder / "root").string()});
  std::string port;
  server.wait_for([&](const std::string& line) {
    port = line;
    return true;
  }, 20s);
  ASSERT_FALSE(port.empty()) << "hostile server did not start";
  const std::string listed = testing::run("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", key.string() + ".pub"});
  ssh::SshConnection connection;
  const ssh::HopSettings hop{"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), "pw", "target host",
                             listed.substr(listed.find("SHA256:"), 50), false};
  ASSERT_TRUE(connection.handshake(hop, std::nullopt, "SSH connection failed"));
  NoQuestions prompter;
  const ssh::AuthSettings settings{"pw", hop.label, "password", "secret pw", std::nullopt, std::nullopt};
  ASSERT_TRUE(connection.with_session([&](ssh::SessionDriver& d) { return ssh::ssh_authenticate(d, settings, prompter); }));
  RemoteDirCache dirs;
  TransferRateLimiter limiter;
  const fs::path chosen = folder / "chosen" / "tree";
  auto down = transfer_download_tree(SshTab(connection, "h", false, dirs, limiter), "/", chosen, nullptr);
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(down.value().files, 1u);
  EXPECT_EQ(down.value().skipped, 4u);
  EXPECT_EQ(read_file(chosen / "good"), "good");
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(folder / "chosen")) written.push_back(entry.path().string());
  EXPECT_EQ(written, (std::vector<std::string>{chosen.string(), (chosen / "good").string()}));
  EXPECT_FALSE(fs::exists(folder / "chosen" / "x"));

  const Status huge = transfer_download_file(SshTab(connection, "h", true, dirs, limiter), "big", folder / "big", 0, nullptr);
  EXPECT_FALSE(huge);
  EXPECT_TRUE(huge.error().find("does not fit") != std::string::npos) << huge.error();
  EXPECT_FALSE(fs::exists(folder / "big"));
  ::kill(static_cast<pid_t>(server.pid()), SIGTERM);
}

TEST(PeerNamesTest, NamesThatCouldLeaveTheFolderAreRefused) {
  using namespace std::string_view_literals;
  for (const std::string_view bad : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "/etc"sv, "a\\b"sv, "a\0b"sv})
    EXPECT_FALSE(is_safe_peer_name(bad)) << bad;
  for (const std::string_view good : {"a"sv, "..a"sv, "-x"sv, "it's"sv, "\xff"sv}) EXPECT_TRUE(is_safe_peer_name(good)) << good;
}

// The sanitizer's quarantine of freed blocks makes resident memory meaningless there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeans = false;
#elif defined(__has_feature)
constexpr bool kResidentMemoryMeans = !__has_feature(address_sanitizer);
#else
constexpr bool kResidentMemoryMeans = true;
#endif

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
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

}  // namespace
}  // namespace corvix::transfer
