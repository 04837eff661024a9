#include "support/log_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_folder.h"

namespace quenlo::support {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogStamp, IsUtcPlusEightWithClampedPast) {
  const struct {
    std::int64_t seconds;
    const char* stamp;
  } cases[] = {
      {0, "1970-01-01 08:00:00"},
      {-1, "1970-01-01 08:00:00"},
      {-86400 * 400, "1970-01-01 08:00:00"},
      {57599, "1970-01-01 23:59:59"},
      {57600, "1970-01-02 00:00:00"},
      {1700000000, "2023-11-15 06:13:20"},
      {951782399, "2000-02-29 07:59:59"},
      {951868799, "2000-03-01 07:59:59"},
      {4102444799, "2100-01-01 07:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_stamp(c.seconds), c.stamp) << c.seconds;
}

class LogWriterTest : public ::testing::Test {
 protected:
  zembrik::testing::TempFolder folder_;
  std::int64_t now_ = 1700000000;
  std::ostringstream echo_;
  LogWriter writer_{folder_.path(), [this] { return now_; }, echo_};
};

TEST_F(LogWriterTest, EchoesPlainAndAppendsStampedLinesToTheCurrentFile) {
  writer_.write("服务启动");
  now_ += 61;
  writer_.write("two\nlines");
  writer_.set_file_name(kAgentLog);
  writer_.write("agent");

  EXPECT_EQ(echo_.str(), "服务启动\ntwo\nlines\nagent\n");
  EXPECT_EQ(file_text(folder_.path() / kServiceLog),
            "[2023-11-15 06:13:20] 服务启动\n[2023-11-15 06:14:21] two\nlines\n");
  EXPECT_EQ(file_text(folder_.path() / kAgentLog), "[2023-11-15 06:14:21] agent\n");

  struct stat status {};
  ASSERT_EQ(::stat((folder_.path() / kServiceLog).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(LogWriterTest, AppendsToAnExistingFile) {
  std::ofstream(folder_.path() / kServiceLog) << "earlier\n";
  writer_.write("later");
  EXPECT_EQ(file_text(folder_.path() / kServiceLog), "earlier\n[2023-11-15 06:13:20] later\n");
}

TEST(LogWriter, AFolderThatCannotBeWrittenLosesOnlyTheFileLine) {
  std::ostringstream echo;
  LogWriter writer("/nonexistent/quenlo-log-folder", [] { return std::int64_t{0}; }, echo);
  writer.write("still echoed");
  EXPECT_EQ(echo.str(), "still echoed\n");
}

TEST_F(LogWriterTest, LinesOfConcurrentWritersNeverInterleave) {
  constexpr int kLines = 200;
  const std::string a(300, 'a');
  const std::string b(300, 'b');
  std::thread first([&] {
    for (int i = 0; i < kLines; ++i) writer_.write(a);
  });
  std::thread second([&] {
    for (int i = 0; i < kLines; ++i) writer_.write(b);
  });
  first.join();
  second.join();

  const std::string prefix = "[2023-11-15 06:13:20] ";
  std::istringstream file(file_text(folder_.path() / kServiceLog));
  std::istringstream echo(echo_.str());
  int file_lines = 0;
  for (std::string line; std::getline(file, line); ++file_lines) EXPECT_TRUE(line == prefix + a || line == prefix + b);
  int echo_lines = 0;
  for (std::string line; std::getline(echo, line); ++echo_lines) EXPECT_TRUE(line == a || line == b);
  EXPECT_EQ(file_lines, 2 * kLines);
  EXPECT_EQ(echo_lines, 2 * kLines);
}

}  // namespace
}  // namespace quenlo::support
