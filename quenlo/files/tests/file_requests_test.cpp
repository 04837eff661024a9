// Requests of the file channel: listings, refusals, and their order of checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "desk_protocol/file_frames.h"
#include "engine_harness.h"
#include "files/file_requests.h"
#include "tests/support/temp_folder.h"

namespace quenlo::files {
namespace {

using testing::EngineHarness;

TEST(FileListing, FoldersFirstThenFilesEachByLowerCaseNameLinksAsFiles) {
  zembrik::testing::TempFolder temp;
  std::ofstream(temp.path() / "b.txt") << "bb";
  std::ofstream(temp.path() / "A.txt") << "a";
  std::filesystem::create_directory(temp.path() / "zeta");
  std::filesystem::create_directory_symlink(temp.path() / "zeta", temp.path() / "link");
  const utimbuf old{0, 0};
  ::utime((temp.path() / "A.txt").c_str(), &old);
  struct stat b {};
  ::lstat((temp.path() / "b.txt").c_str(), &b);
  struct stat link {};
  ::lstat((temp.path() / "link").c_str(), &link);
  struct stat zeta {};
  ::lstat((temp.path() / "zeta").c_str(), &zeta);
  EngineHarness h;
  handle_file_request("LIST\t" + temp.path().string(), h.channel());
  const auto frames = h.take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::listing);
  EXPECT_EQ(frames[0].payload, "OK\t" + temp.path().string() + "\nD\tzeta\t0\t" + std::to_string(zeta.st_mtim.tv_sec) +
                                   "\nF\tA.txt\t1\t0\nF\tb.txt\t2\t" + std::to_string(b.st_mtim.tv_sec) + "\nF\tlink\t" +
                                   std::to_string(link.st_size) + "\t" + std::to_string(link.st_mtim.tv_sec));
}

TEST(FileListing, AListingTooLargeForOneFrameIsRefusedNotLost) {
  zembrik::testing::TempFolder temp;
  for (int i = 0; i < 50; ++i) std::ofstream(temp.path() / ("file-" + std::to_string(i)));
  EXPECT_TRUE(folder_listing(temp.path().string(), 64 * 1024));
  const auto refused = folder_listing(temp.path().string(), 1024);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("条目太多"), std::string::npos);
}

TEST(FileRequests, EachRefusalAnswersItsText) {
  zembrik::testing::TempFolder temp;
  const std::string folder = temp.path().string();
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"", "未知请求："},
      {"DEL\tx", "未知请求：DEL"},
      {"get\tx", "未知请求：get"},
      {"GET", "GET 没给路径"},
      {"GET\t", "GET 没给路径"},
      {"LIST\t" + folder + "/missing", "列不出来 " + folder + "/missing: No such file or directory"},
      {"PUT\t" + folder, "PUT 缺目录或文件名"},
      {"PUT\t\tx.txt\t1", "PUT 缺目录或文件名"},
      {"PUT\t" + folder + "\tx.txt\t2147483649", "文件 2147483649 字节，超过上限 2147483648"},
      {"PUT\t" + folder + "/missing\tx.txt\t1", "目标目录不存在：" + folder + "/missing"},
  };
  for (const auto& c : cases) {
    EngineHarness h;
    handle_file_request(c.request, h.channel());
    const auto frames = h.take();
    ASSERT_EQ(frames.size(), 1u) << c.request;
    EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::error) << c.request;
    EXPECT_EQ(frames[0].payload, c.answer) << c.request;
  }
}

TEST(FileRequests, ListWithoutAPathGivesTheRootAndAPutSizeMustBeANumber) {
  zembrik::testing::TempFolder temp;
  for (const std::string request : {"LIST", "LIST\t"}) {
    EngineHarness h;
    handle_file_request(request, h.channel());
    EXPECT_EQ(h.take()[0].payload, "OK\t\nD\t/\t0\t0");
  }
  for (const std::string size : {"", "neg", "12x", "-1", "+", "18446744073709551616"}) {
    EngineHarness h;
    handle_file_request("PUT\t" + temp.path().string() + "\tbad\t" + size, h.channel());
    const auto frames = h.take();
    ASSERT_EQ(frames.size(), 1u) << size;
    EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::error);
    EXPECT_EQ(frames[0].payload, "PUT 的大小不是数字：" + size);
    EXPECT_EQ(h.channel().inbound_busy_count(), 0u);
  }
  {
    EngineHarness h;
    handle_file_request("PUT\t" + temp.path().string() + "\tbad", h.channel());
    EXPECT_EQ(h.take().at(0).payload, "PUT 的大小不是数字：");
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "bad"));
  for (const std::string size : {"0", "+0"}) {
    EngineHarness h;
    handle_file_request("PUT\t" + temp.path().string() + "\tempty" + size + "\t" + size, h.channel());
    auto frames = h.take();
    ASSERT_EQ(frames.size(), 2u) << size;
    EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::ack);
    EXPECT_EQ(frames[1].payload, "META\t1\tempty" + size + "\t0");
    h.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(EngineHarness::of(h.take(), desk_protocol::FileFrameType::done).size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(temp.path() / ("empty" + size)), 0u);
  }
}

TEST(FileRequests, OneReceiveAtATimeAndAPendingPullCounts) {
  zembrik::testing::TempFolder temp;
  EngineHarness h;
  ASSERT_TRUE(h.channel().request_pull("remote", temp.path() / "pulled"));
  EXPECT_FALSE(h.channel().request_pull("remote2", temp.path() / "pulled2"));
  handle_file_request("PUT\t" + temp.path().string() + "\tx\t1", h.channel());
  EXPECT_EQ(h.take().back().payload, "正在收另一个文件，一次只能收一个");
  EXPECT_EQ(h.channel().inbound_busy_count(), 1u);
  h.run_for(std::chrono::milliseconds(50));
  h.run_for(std::chrono::seconds(31));
  EXPECT_EQ(h.channel().inbound_busy_count(), 0u) << "a pull without a Meta is given up";
}

}  // namespace
}  // namespace quenlo::files
