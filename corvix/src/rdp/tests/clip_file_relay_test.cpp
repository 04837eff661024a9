// The clipboard file relay under Xvfb, with xclip as the other clipboard client:
// a uri-list of relay folder files is renamed and offered again, ordinary lists
// are left alone, links planted in the relay folder are never followed.
#include "rdp/clip/clip_file_relay.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rdp/clip/file_list.h"
#include "store_fixture.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace corvix::rdp::clip {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

// xclip, from an argument vector, with a time bound; its output when asked.
class Xclip {
 public:
  explicit Xclip(std::vector<std::string> args, std::string input = {}, bool wait = true) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), {"timeout", "20", "xclip", "-quiet", "-selection", "clipboard"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    [[maybe_unused]] const auto put = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    if (wait) finish();
  }
  ~Xclip() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  std::string finish() {
    char chunk[4096];
    for (ssize_t got; (got = ::read(out_, chunk, sizeof chunk)) > 0;) output_.append(chunk, static_cast<std::size_t>(got));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return output_;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

class ClipFileRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::unsetenv("ZEMBRIK_RDP_BRIDGE");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "outside" / "folder");
    fs::create_directory(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    folder_ = root_ / "run" / "ZembrikShellRdpClip";
    fs::create_directory(folder_);
  }
  void TearDown() override {
    relay_.stop();
  }

  std::string log() { return read_text(root_ / "data" / "com.zembrik.corvix" / "clip-bridge.log"); }
  bool log_has(std::string_view line, std::chrono::seconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (log().find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  std::string in_folder(const std::string& name) { return (folder_ / name).string(); }
  // Once xclip answers for the clipboard with this list.
  bool offered(const std::vector<std::string>& list) {
    for (int i = 0; i < 100; ++i) {
      if (parse_uri_list(Xclip({"-t", "text/uri-list", "-o"}).output()) == list) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  zembrik::testing::TempFolder scratch_;
  fs::path root_;
  fs::path folder_;
  ClipFileRelay relay_;
};

TEST_F(ClipFileRelayTest, RenamesCopiesOffersTheListAgainAndFollowsNoLink) {
  write_file(folder_ / "report.txt", "old");
  write_file(folder_ / "report.txt_1", "new");
  fs::create_directories(folder_ / "photos");
  fs::create_directories(folder_ / "photos_2" / "sub");
  write_file(folder_ / "photos_2" / "a.jpg", "jpg");
  write_file(root_ / "outside" / "secret.txt", "secret");
  fs::create_symlink(root_ / "outside" / "secret.txt", folder_ / "notes.txt");
  write_file(folder_ / "notes.txt_3", "fresh");
  fs::create_symlink(root_ / "outside" / "folder", folder_ / "docs");
  fs::create_directories(folder_ / "docs_1");
  write_file(folder_ / "docs_1" / "b.txt", "b");
  write_file(folder_ / "lone_7", "lone");

  const std::vector<std::string> listed{in_folder("report.txt_1"), in_folder("photos_2"), in_folder("photos_2/a.jpg"),
                                        in_folder("photos_2/sub"), in_folder("notes.txt_3"), in_folder("docs_1"),
                                        in_folder("docs_1/b.txt"), in_folder("lone_7")};
  Xclip owner({"-t", "text/uri-list", "-i"}, uri_list_text(listed), false);
  ASSERT_TRUE(offered(listed));

  relay_.start();
  ASSERT_TRUE(log_has("[bridge] rewrite CF_HDROP ok")) << log();
  EXPECT_NE(log().find("[purge] skip: clipboard still holds an unpasted remote selection"), std::string::npos);
  EXPECT_NE(log().find("[bridge]   rename/merge: " + in_folder("photos_2") + " -> " + in_folder("photos")),
            std::string::npos);
  EXPECT_NE(log().find("[bridge]   rename failed, keep as-is: " + in_folder("docs_1")), std::string::npos);
  EXPECT_NE(log().find("[bridge]   skip (clean name absent before normalization, `_N` is part of the real name): " +
                       in_folder("lone_7")),
            std::string::npos);
  EXPECT_NE(log().find("[bridge] CF_HDROP 8 entries -> 5 (rename+dedup), changed=true"), std::string::npos);

  const std::string offered = Xclip({"-t", "text/uri-list", "-o"}).output();
  EXPECT_EQ(parse_uri_list(offered), (std::vector<std::string>{in_folder("report.txt"), in_folder("photos"),
                                                                in_folder("notes.txt"), in_folder("docs_1"),
                                                                in_folder("lone_7")}))
      << offered;
  const std::string copied = Xclip({"-t", "x-special/gnome-copied-files", "-o"}).output();
  EXPECT_TRUE(copied.starts_with("copy\nfile://")) << copied;

  EXPECT_EQ(read_text(folder_ / "report.txt"), "new");
  EXPECT_FALSE(fs::exists(folder_ / "report.txt_1"));
  EXPECT_EQ(read_text(folder_ / "photos" / "a.jpg"), "jpg");
  EXPECT_TRUE(fs::is_directory(folder_ / "photos" / "sub"));
  EXPECT_FALSE(fs::exists(folder_ / "photos_2"));
  // The planted links: one replaced as a link, one refused as a merge target.
  EXPECT_FALSE(fs::is_symlink(folder_ / "notes.txt"));
  EXPECT_EQ(read_text(folder_ / "notes.txt"), "fresh");
  EXPECT_EQ(read_text(root_ / "outside" / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_symlink(folder_ / "docs"));
  EXPECT_TRUE(fs::is_empty(root_ / "outside" / "folder"));
  EXPECT_EQ(read_text(folder_ / "docs_1" / "b.txt"), "b");

  // Our own offer is one more change, found clean.
  EXPECT_TRUE(log_has("[bridge]   -> already clean, skip")) << log();
  relay_.stop();
  EXPECT_FALSE(relay_.running());
  EXPECT_NE(log().find("[bridge] stopped"), std::string::npos);
}

TEST_F(ClipFileRelayTest, OrdinaryListsStayAndAStartPurgesWithoutEnteringLinks) {
  write_file(root_ / "outside" / "keep.txt", "keep");
  write_file(root_ / "outside" / "folder" / "inner.txt", "inner");
  fs::create_symlink(root_ / "outside" / "folder", folder_ / "link");
  fs::create_symlink(root_ / "outside" / "keep.txt", folder_ / "keep_1");
  write_file(folder_ / "old.txt", "old");
  const std::vector<std::string> ordinary{(root_ / "outside" / "keep.txt").string()};
  Xclip owner({"-t", "text/uri-list", "-i"}, uri_list_text(ordinary), false);
  ASSERT_TRUE(offered(ordinary));

  relay_.start();
  ASSERT_TRUE(log_has("[purge] cleared " + folder_.string())) << log();
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_text(root_ / "outside" / "folder" / "inner.txt"), "inner");
  EXPECT_EQ(read_text(root_ / "outside" / "keep.txt"), "keep");

  // A list naming a file outside the folder is never touched nor logged.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(log().find("[bridge] CF_HDROP"), std::string::npos) << log();
  EXPECT_EQ(parse_uri_list(Xclip({"-t", "text/uri-list", "-o"}).output()), ordinary);
}

TEST_F(ClipFileRelayTest, SwitchedOffOrWithoutAPrivateFolderItDoesNothing) {
  for (const char* off : {"0", "false"}) {
    ::setenv("ZEMBRIK_RDP_BRIDGE", off, 1);
    relay_.start();
    EXPECT_FALSE(relay_.running()) << off;
  }
  ::setenv("ZEMBRIK_RDP_BRIDGE", "False", 1);
  write_file(folder_ / "stale", "x");
  // A runtime folder that others may enter is not used: the relay makes its
  // own private folder in the temporary folder instead, and leaves this one alone.
  fs::permissions(root_ / "run", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  ::setenv("TMPDIR", root_.c_str(), 1);
  relay_.start();
  EXPECT_TRUE(relay_.running());
  const fs::path own = root_ / ("corvix-" + std::to_string(::geteuid()));
  ASSERT_TRUE(log_has("[bridge] started (poll mode, 100ms); temp_dir=" + own.string() + "\n")) << log();
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(folder_ / "stale"));
  relay_.stop();
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace corvix::rdp::clip
