// Reads and writes of user paths: what is not a regular file is refused
// without waiting on it, reads stop at their cap, atomic writes replace only
// regular files, and the temporaries of writes that died are swept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Folder = zembrik::testing::TempFolder;

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `work` with a time limit; a FIFO it still waits on is opened from the
// other end, so that a failing case ends instead of hanging the suite.
template <class T>
std::optional<T> within_a_second(std::function<T()> work, const fs::path& fifo) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(1s) == std::future_status::ready) return done.get();
  const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (other_end >= 0) ::close(other_end);
  done.wait();
  return std::nullopt;
}

TEST(UserPathReads, WhatIsNotARegularFileIsRefusedAtOnce) {
  Folder folder;
  const fs::path fifo = folder / "pipe.cast";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = folder / "sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  put(folder / "target.txt", "text");
  fs::create_symlink(folder / "target.txt", folder / "link.txt");
  fs::create_directory(folder / "dir");

  struct Case {
    fs::path path;
    platform::Links links;
    std::string expected;  // the error; empty: the read succeeds
    platform::ErrorKind kind = platform::ErrorKind::other;
  };
  const std::vector<Case> cases = {
      {fifo, platform::Links::follow, "not a regular file"},
      {socket_path, platform::Links::follow, "No such device or address"},  // a socket cannot be opened at all
      {folder / "dir", platform::Links::follow, "Is a directory"},
      {folder / "link.txt", platform::Links::refuse, "not a regular file"},
      {folder / "link.txt", platform::Links::follow, ""},
      {std::string((folder / "target.txt").string() + std::string(1, '\0') + ".cast"), platform::Links::follow,
       "path contains a NUL byte"},
      {folder / "missing", platform::Links::follow, "No such file or directory", platform::ErrorKind::not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto read = within_a_second<platform::Result<platform::FileRead>>(
        [&] { return platform::read_file_capped(c.path, 100, c.links); }, fifo);
    ASSERT_TRUE(read) << "the read waited";
    if (c.expected.empty()) {
      ASSERT_TRUE(read->ok()) << read->error();
      EXPECT_EQ(read->value().bytes, "text");
    } else {
      ASSERT_FALSE(read->ok());
      EXPECT_EQ(read->error(), c.expected);
      EXPECT_EQ(read->kind(), c.kind);
    }
  }
  // A missing file of our own is no file, not a failure.
  const auto missing = platform::read_file(folder / "missing");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing.value());
  // Our own files go through the same checks.
  const auto own = within_a_second<platform::Result<std::optional<std::string>>>([&] { return platform::read_file(fifo); }, fifo);
  ASSERT_TRUE(own) << "the read waited";
  EXPECT_EQ(own->error(), "cannot read " + fifo.string() + ": not a regular file");
  ::close(listener);
}

TEST(UserPathReads, StopAtTheirCap) {
  Folder folder;
  put(folder / "ten", "0123456789");
  for (const auto& [limit, bytes, too_large] : std::vector<std::tuple<std::uint64_t, std::string, bool>>{
           {10, "0123456789", false}, {100, "0123456789", false}, {9, "", true}, {0, "", true}}) {
    const auto read = platform::read_file_capped(folder / "ten", limit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value().bytes, bytes) << limit;
    EXPECT_EQ(read.value().too_large, too_large) << limit;
  }
  // A sparse file past the cap of our own files is refused after the cap, not read whole.
  const fs::path big = folder / "big";
  { std::ofstream(big).put('x'); }
  fs::resize_file(big, platform::kOwnFileLimit + 1);
  EXPECT_EQ(platform::read_file(big).error(), "cannot read " + big.string() + ": larger than 64 MiB");

  // Ranges: the tail of a file, and nothing past its end.
  auto file = platform::ReadableFile::open(folder / "ten");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file.value().size(), 10u);
  std::string tail;
  ASSERT_TRUE(file.value().read_at(7, 100, tail));
  EXPECT_EQ(tail, "789");
  std::string past;
  ASSERT_TRUE(file.value().read_at(50, 10, past));
  EXPECT_EQ(past, "");
}

TEST(AtomicWrites, ReplaceOnlyANewPathOrARegularFile) {
  Folder folder;
  put(folder / "old.json", "old");
  put(folder / "target.json", "target");
  fs::create_symlink(folder / "target.json", folder / "link.json");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "dir");
  const bool may_make_devices = ::geteuid() == 0;
  if (may_make_devices) {
    ASSERT_EQ(::mknod((folder / "null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
  }

  struct Case {
    std::string name;
    bool written;
  };
  std::vector<Case> cases = {{"new.json", true}, {"old.json", true}, {"link.json", false}, {"fifo", false}, {"dir", false}};
  if (may_make_devices) cases.push_back({"null", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / c.name;
    const auto type_before = fs::symlink_status(path).type();
    const platform::Status written = platform::write_file_atomic(path, "new");
    EXPECT_EQ(written.ok(), c.written) << (written.ok() ? "" : written.error());
    if (c.written) {
      EXPECT_EQ(text_of(path), "new");
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    } else {
      EXPECT_EQ(written.error(), "cannot replace " + path.string() + ": not a regular file");
      EXPECT_EQ(fs::symlink_status(path).type(), type_before);
    }
  }
  EXPECT_EQ(text_of(folder / "target.json"), "target");
  const std::string with_nul = (folder / "victim").string() + std::string(1, '\0') + ".json";
  EXPECT_EQ(platform::write_file_atomic(with_nul, "x").error(), "cannot replace " + with_nul + ": path contains a NUL byte");
  EXPECT_FALSE(fs::exists(folder / "victim"));
  // Nothing is left beside the refused targets.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(AtomicWrites, TemporariesOfDeadWritesAreSweptAndNothingElse) {
  Folder folder;
  const auto age = [](const fs::path& path, std::chrono::seconds ago) {
    const std::time_t when = std::time(nullptr) - ago.count();
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  struct Case {
    std::string name;
    std::chrono::seconds age;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"corvix-state.json.tmp-0a1b2c3d4e5f", 3600s, true},
      {"corvix-state.json.tmp-zzzzzzzzzzzz", 60s, false},   // a write may still be under way
      {"corvix-state.json.tmp-0A1B2C3D4E5F", 3600s, false}, // not a name of ours
      {"notes.tmp-short", 3600s, false},
      {".tmp-0a1b2c3d4e5f", 3600s, false},
      {"corvix-state.json", 3600s, false},
  };
  for (const Case& c : cases) {
    put(folder / c.name, "x");
    age(folder / c.name, c.age);
  }
  fs::create_directory(folder / "dir.tmp-0a1b2c3d4e5f");
  age(folder / "dir.tmp-0a1b2c3d4e5f", 3600s);
  fs::create_symlink(folder / "corvix-state.json", folder / "link.tmp-0a1b2c3d4e5f");
  age(folder / "link.tmp-0a1b2c3d4e5f", 3600s);

  EXPECT_EQ(platform::remove_stale_temporaries(folder.path(), 600s), 1u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(folder / "dir.tmp-0a1b2c3d4e5f"));
  EXPECT_TRUE(fs::is_symlink(folder / "link.tmp-0a1b2c3d4e5f"));
}

}  // namespace
