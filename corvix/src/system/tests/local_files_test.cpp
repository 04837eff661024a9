// The local pane's file commands on a real temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "base/unicode_text.h"
#include "system/local_files.h"
#include "scoped_env.h"
#include "tests/support/eventually.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void set_mtime(const fs::path& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(LocalList, FoldersFirstByLowerCaseNameAndLinksAsTheirTargets) {
  TempFolder folder;
  write(folder / "b.txt", "bb");
  write(folder / "a.txt", "aaa");
  write(folder / "Z.txt", "");
  write(folder / ".hidden", "h");
  write(folder / "bad\xFFname", "");
  fs::create_directory(folder / "B");
  fs::create_directory(folder / "A");
  set_mtime(folder / "A", 1700000000);
  fs::create_directory_symlink(folder / "A", folder / "lnk-dir");
  fs::create_symlink(folder / "nowhere", folder / "gone");
  write(folder / "old", "");
  set_mtime(folder / "old", -86400);

  auto listed = local_list(folder.path());
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const LocalEntry& entry : listed.value()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "lnk-dir", ".hidden", "a.txt", "b.txt", "bad\xEE\xBF\xBFname", "gone", "old", "Z.txt"}));
  const auto& entries = listed.value();
  EXPECT_EQ(entries[2], (LocalEntry{"lnk-dir", true, 0, "1700000000", (folder / "lnk-dir").string(), false}));
  EXPECT_FALSE(entries[7].is_dir);  // a link whose target is gone keeps its own data
  EXPECT_TRUE(entries[7].modified);
  EXPECT_TRUE(entries[3].is_hidden);
  EXPECT_EQ(entries[4].size, 3u);
  EXPECT_EQ(entries[8].modified, std::nullopt);  // before 1970
  EXPECT_EQ(local_entries_to_json({entries[4]}).substr(0, 48), R"([{"name":"a.txt","is_dir":false,"size":3,"modifi)");

  EXPECT_EQ(local_list(folder / "missing").error(), "Failed to read local directory: No such file or directory");
}

TEST(LocalPathText, EveryNameRoundTripsAndNoTwoShareOneText) {
  const std::vector<std::string> names = {
      "plain.txt", "bad\xFF.txt", "bad\xEF\xBF\xBD.txt",  // an invalid byte; a real U+FFFD
      "cut\xE2\x82", "\xEE\xBE\x80in-block", "\xEE\xBF\xBF", "\xC0\xAF", "中文"};
  std::set<std::string> texts;
  for (const std::string& name : names) {
    const std::string text = local_path_text(name);
    EXPECT_TRUE(is_utf8(text)) << name;
    EXPECT_EQ(local_path_from_text(text).native(), name);
    EXPECT_TRUE(texts.insert(text).second) << name;
  }
  EXPECT_EQ(local_path_text("/home/u/中文.txt"), "/home/u/中文.txt");  // well-formed names read the same
}

TEST(LocalList, ANameThatIsNotUtf8NamesItsOwnFile) {
  TempFolder folder;
  write(folder / "bad\xFF.txt", "bytes");
  write(folder / "bad\xEF\xBF\xBD.txt", "replacement character");
  const auto listed = local_list(folder.path());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed.value().size(), 2u);
  const LocalEntry& first = listed.value()[0];
  const LocalEntry& second = listed.value()[1];
  EXPECT_NE(first.path, second.path);
  const LocalEntry& invalid = first.name == local_path_text("bad\xFF.txt") ? first : second;
  EXPECT_EQ(invalid.size, 5u);
  EXPECT_EQ(local_stat(local_path_from_text(invalid.path)).value().size, 5u);
  ASSERT_TRUE(local_remove(local_path_from_text(invalid.path), false));
  EXPECT_FALSE(fs::exists(folder / "bad\xFF.txt"));
  EXPECT_TRUE(fs::exists(folder / "bad\xEF\xBF\xBD.txt"));
}

TEST(LocalFiles, APathWithANulIsRefusedBeforeTheFileSystemSeesIt) {
  TempFolder folder;
  write(folder / "victim.txt", "keep");
  const auto nul = [&](std::string_view head, std::string_view tail) {
    return fs::path((folder.path() / head).string() + std::string(1, '\0') + std::string(tail));
  };
  const std::string reason = "path contains a NUL byte";
  EXPECT_EQ(local_list(nul("", "x")).error(), "Failed to read local directory: " + reason);
  EXPECT_EQ(local_stat(nul("victim.txt", "x")).error(), "Failed to read local metadata: " + reason);
  EXPECT_EQ(local_mkdir(nul("mk", "zz")).error(), "Failed to create local directory: " + reason);
  EXPECT_FALSE(fs::exists(folder / "mk"));
  EXPECT_EQ(local_remove(nul("victim.txt", ".cast"), false).error(), "Failed to remove local file: " + reason);
  EXPECT_EQ(local_remove(nul("victim.txt", ".d"), true).error(), "Failed to remove local directory: " + reason);
  EXPECT_EQ(read_text_file(nul("victim.txt", ".md")).error(), "Failed to read file: " + reason);
  EXPECT_EQ(local_open_file(nul("victim.txt", ".txt"), "true").error(), "Failed to open editor: " + reason);
  EXPECT_EQ(local_open_file(nul("victim.txt", ".txt"), std::nullopt).error(), "Failed to open file with xdg-open: " + reason);
  EXPECT_TRUE(fs::exists(folder / "victim.txt"));
}

TEST(ReadTextFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempFolder folder;
  const fs::path fifo = folder / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return read_text_file(fifo); });
  if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // lets the stuck read end
    ::close(writer);
    read.wait();
    FAIL() << "read_text_file waited on a FIFO";
  }
  EXPECT_EQ(read.get().error(), "Failed to read file: not a regular file");
}

TEST(LocalFiles, StatMkdirAndRemove) {
  TempFolder folder;
  write(folder / "f", "12345");
  set_mtime(folder / "f", 1000);
  fs::create_symlink(folder / "f", folder / "to-f");
  EXPECT_EQ(local_stat(folder / "to-f").value(), (PathStat{5, "1000"}));
  EXPECT_EQ(local_stat(folder / "none").error(), "Failed to read local metadata: No such file or directory");

  ASSERT_TRUE(local_mkdir(folder / "x/y/z"));
  EXPECT_TRUE(local_mkdir(folder / "x/y/z"));
  write(folder / "x/y/z/file", "1");
  write(folder / "x/file", "1");
  EXPECT_EQ(local_mkdir(folder / "f/sub").error(), "Failed to create local directory: Not a directory");

  fs::create_directory_symlink(folder / "x", folder / "link-to-x");
  fs::create_symlink(folder / "x/file", folder / "x/y/link-out");
  ASSERT_TRUE(local_remove(folder / "link-to-x", true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link-to-x")));
  EXPECT_TRUE(fs::exists(folder / "x/file"));
  EXPECT_EQ(local_remove(folder / "f", true).error(), "Failed to remove local directory: Not a directory");
  EXPECT_EQ(local_remove(folder / "x", false).error(), "Failed to remove local file: Is a directory");
  fs::create_directory(folder / "kept");
  write(folder / "kept/inside", "1");
  fs::create_directory_symlink(folder / "kept", folder / "x/y/to-kept");
  ASSERT_TRUE(local_remove(folder / "x", true));
  EXPECT_FALSE(fs::exists(folder / "x"));
  EXPECT_TRUE(fs::exists(folder / "kept/inside"));  // links inside are not followed
  ASSERT_TRUE(local_remove(folder / "f", false));
  EXPECT_EQ(local_remove(folder / "f", false).error(), "Failed to remove local file: No such file or directory");
}

TEST(ReadTextFile, CapByteOrderMarksAndReplacement) {
  TempFolder folder;
  write(folder / "at-cap", std::string(kTextFileLimit, 'a'));
  write(folder / "over", std::string(kTextFileLimit + 1, 'a'));
  write(folder / "bom", "\xEF\xBB\xBF\xEF\xBB\xBFhi\xFF!");
  EXPECT_EQ(read_text_file(folder / "at-cap").value().size(), kTextFileLimit);
  EXPECT_EQ(read_text_file(folder / "over").error(), "File is too large (max 2 MB)");
  EXPECT_EQ(read_text_file(folder / "bom").value(), "hi\xEF\xBF\xBD!");
  EXPECT_EQ(read_text_file(folder / "none").error(), "Failed to read file: No such file or directory");
  EXPECT_EQ(read_text_file(folder.path()).error(), "Failed to read file: Is a directory");
}

TEST(LocalDrives, RealFileSystemsByMountPoint) {
  TempFolder folder;
  write(folder / "mounts",
        "/dev/root / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "srv:/export /mnt/nfs\\040share nfs4 rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "overlay / overlay rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n");
  auto drives = local_drives(folder / "mounts");
  ASSERT_TRUE(drives) << drives.error();
  ASSERT_EQ(drives.value().size(), 3u);
  EXPECT_EQ(drives.value()[0].path, "/");
  EXPECT_EQ(drives.value()[0].kind, "fixed");
  EXPECT_TRUE(drives.value()[0].total && drives.value()[0].free);
  EXPECT_EQ(drives.value()[1], (DriveInfo{"", "/media/cd", std::nullopt, "cdrom", std::nullopt, std::nullopt}));
  EXPECT_EQ(drives.value()[2].path, "/mnt/nfs share");
  EXPECT_EQ(drives.value()[2].kind, "network");
  EXPECT_EQ(drive_infos_to_json({drives.value()[1]}),
            R"([{"letter":"","path":"/media/cd","label":null,"kind":"cdrom","total":null,"free":null}])");
  EXPECT_EQ(local_drives(folder / "none").error(), "Failed to enumerate logical drives");
  EXPECT_TRUE(local_drives());  // this machine's own table
}

TEST(LocalDesktopPath, UserDirsThenDesktop) {
  TempFolder home;
  ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(local_desktop_path().value(), (home / "Desktop").string());
  fs::create_directories(home / ".config");
  write(home / ".config/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n");
  EXPECT_EQ(local_desktop_path().value(), (home / "Schreibtisch").string());
  env.set("HOME", "");
  EXPECT_EQ(local_desktop_path().error(), "Desktop directory is not available");
}

// A stand-in editor that writes its arguments to <its path>.args.
fs::path recording_program(const fs::path& path) {
  write(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && /bin/mv \"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string wait_for_arguments(const fs::path& program) {
  const fs::path args = program.string() + ".args";
  zembrik::testing::eventually([&] { return fs::exists(args); }, std::chrono::seconds(5));
  std::ifstream in(args);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LocalOpenFile, OneAbsoluteArgumentWithoutAShell) {
  TempFolder folder;
  const fs::path editor = recording_program(folder / "editor");
  ASSERT_TRUE(local_open_file(folder / "a b; $(touch x).txt", "  " + editor.string() + " "));
  EXPECT_EQ(wait_for_arguments(editor), (folder / "a b; $(touch x).txt").string() + "\n");

  // A blank editor opens with xdg-open; a relative path that looks like an option stays a path.
  fs::create_directory(folder / "bin");
  const fs::path opener = recording_program(folder / "bin/xdg-open");
  ScopedEnv env;
  env.set("PATH", (folder / "bin").string());
  ASSERT_TRUE(local_open_file("-rf", std::string("   ")));
  EXPECT_EQ(wait_for_arguments(opener), (fs::current_path() / "-rf").string() + "\n");

  EXPECT_EQ(local_open_file("x", (folder / "missing").string()).error(), "Failed to open editor: No such file or directory");
  env.set("PATH", (folder / "none").string());
  EXPECT_EQ(local_open_file("x", std::nullopt).error(), "Failed to open file with xdg-open: No such file or directory");
}

}  // namespace
}  // namespace corvix
