// The capture files' writer: order and completeness, a disk that does not
// keep up (a pipe nobody reads), the bounded close and a failing device.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "capture/session_log/buffered_file.h"
#include "file_text.h"
#include "scoped_env.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bytes that show their place: chunk `n` of `size` bytes.
std::string chunk(int n, std::size_t size) {
  std::string text = "<" + std::to_string(n) + ">";
  while (text.size() < size) text += static_cast<char>('a' + n % 26);
  text.resize(size);
  return text;
}

// A FIFO whose reading end is open but not read: the file's writer blocks
// once the pipe is full, as on a disk that stalls.
class StalledFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_ / "stalled";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
  }

  // Everything in the pipe until its writer closes it, for at most `limit`.
  std::string drain(std::chrono::seconds limit) {
    std::string got;
    char buffer[65536];
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd ready{reader_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n == 0) return got;
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "the writer did not close the pipe within " << limit.count() << " s";
    return got;
  }

  testing::TempFolder folder_;
  std::filesystem::path path_;
  int reader_ = -1;
};

TEST(BufferedFileTest, KeepsOrderAndLosesNothingWhateverTheSizes) {
  testing::TempFolder folder;
  const auto path = folder / "log";
  std::string expected;
  {
    auto file = BufferedFile::open(path, BufferedFile::Open::create_new, {.most_pending = 4096});
    ASSERT_TRUE(file) << file.error();
    // Small writes coalesce; one larger than the whole queue still goes in
    // whole; bytes handed over keep their place among copied ones.
    for (int n = 0; n < 2000; ++n) {
      const std::string bytes = chunk(n, n % 97 == 0 ? 10'000 : 1 + n % 300);
      ASSERT_TRUE(n % 3 == 0 ? file.value()->write_taking(std::string(bytes)) : file.value()->write(bytes));
      expected += bytes;
    }
    EXPECT_TRUE(file.value()->flush());
    EXPECT_EQ(testing::read_text(path), expected);
    ASSERT_TRUE(file.value()->write("tail"));
    expected += "tail";
  }  // the close writes what is left
  EXPECT_EQ(testing::read_text(path), expected);
  EXPECT_FALSE(BufferedFile::open(path, BufferedFile::Open::create_new)) << "an existing file is never opened anew";
}

TEST_F(StalledFile, AFullQueueFailsTheWriteAfterItsWaitAndKeepsWhatItTook) {
  auto opened = BufferedFile::open(path_, BufferedFile::Open::append,
                                   {.most_pending = 64 << 10, .full_wait = 200ms, .close_wait = 10s});
  ASSERT_TRUE(opened) << opened.error();
  auto file = std::move(opened).value();

  // The pipe takes 64 KiB, the queue as much again: the writes up to there
  // return without the pipe being read.
  std::string taken;
  Status last;
  for (int n = 0; n < 64 && last; ++n) {
    const std::string bytes = chunk(n, 16 << 10);
    last = file->write(bytes);
    if (last) taken += bytes;
  }
  ASSERT_FALSE(last) << "a writer that makes no room fails the write";
  EXPECT_NE(last.error().find("did not keep up"), std::string::npos) << last.error();
  EXPECT_GE(taken.size(), std::size_t{64} << 10);
  EXPECT_FALSE(file->write("more")) << "nothing is taken after the failure";
  EXPECT_FALSE(file->flush());

  // Once the disk moves again, what was taken arrives, in order.
  std::string got;
  std::thread reader([&] { got = drain(10s); });
  file.reset();
  reader.join();
  EXPECT_EQ(got.size(), taken.size());
  EXPECT_TRUE(got == taken) << "the bytes came out of order";
}

TEST_F(StalledFile, TheCloseWaitsOnlyItsLimitAndTheWriterFinishesLater) {
  auto opened = BufferedFile::open(path_, BufferedFile::Open::append, {.close_wait = 300ms});
  ASSERT_TRUE(opened) << opened.error();
  const std::string bytes = chunk(7, 256 << 10);
  ASSERT_TRUE(opened.value()->write(bytes)) << "a quarter MiB fits the queue without a wait";
  EXPECT_FALSE(opened.value()->flush()) << "a flush that cannot finish says so";

  const auto start = Clock::now();
  opened.value().reset();
  EXPECT_LT(Clock::now() - start, 5s) << "the close is bounded";
  EXPECT_EQ(drain(10s), bytes) << "the writer still writes everything, then closes";
}

TEST(BufferedFileTest, AFailedWriteComesBackAndStopsTheFile) {
  auto file = BufferedFile::open("/dev/full", BufferedFile::Open::append);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file.value()->write("lost on a full device"));
  const Status flushed = file.value()->flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), std::strerror(ENOSPC));
  const Status next = file.value()->write("x");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), std::strerror(ENOSPC));
}

}  // namespace
}  // namespace corvix
