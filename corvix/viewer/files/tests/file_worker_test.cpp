// The viewer's transfer worker without a connection: frames in, the outbox
// and the pull results out.
#include <gtest/gtest.h>

#include <fstream>

#include "desk_protocol/channel_frame.h"
#include "desk_protocol/file_frames.h"
#include "files/file_worker.h"
#include "files/tests/file_transfer_checks.h"
#include "tests/support/temp_folder.h"

namespace corvix::viewer::files {
namespace {

namespace dp = desk_protocol;
using dp::FileFrameType;

struct Sent {
  FileFrameType type;
  std::string payload;
};

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    auto folder = platform::LocalFolder::open(temp.path(), false);
    batch = std::make_shared<const platform::LocalFolder>(std::move(folder).value());
  }

  std::vector<Sent> sent() {
    std::vector<Sent> out;
    dp::ChannelReceiveBuffer buffer(dp::ChannelReceiveBuffer::RefusalLine::not_looked_for);
    for (const std::string& frame : worker.take_outbox())
      buffer.append({reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
    for (;;) {
      auto taken = buffer.take();
      auto* frame = std::get_if<dp::ChannelFrame>(&taken);
      if (!frame) return out;
      out.push_back({static_cast<FileFrameType>(frame->type), std::string(frame->payload.begin(), frame->payload.end())});
    }
  }
  void frame(FileFrameType type, std::string_view payload) { worker.handle_frame(static_cast<std::uint8_t>(type), payload); }
  // A pull of `parts` whose GET has gone out.
  void pull(std::vector<std::string> parts) {
    ASSERT_TRUE(worker.accept_pull(FilePullRequest{7, "C:\\far\\x", batch, std::move(parts), 0}));
    worker.tick();
    const auto get = sent();
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].payload, "GET\tC:\\far\\x");
  }
  static std::string ack(std::uint32_t base, std::uint32_t map) { return dp::ack_payload(base, map); }

  zembrik::testing::TempFolder temp;
  std::shared_ptr<const platform::LocalFolder> batch;
  FileCells cells;
  std::vector<FilePullResult> results;
  FileTransferWorker worker{cells, [this](FilePullResult r) { results.push_back(std::move(r)); }};
};

TEST_F(WorkerTest, ChunksInAnyOrderAndOfExactLengthLandAndDoneNamesTheSendersId) {
  pull({"docs", "a.bin"});
  const std::string bytes = quenlo::files::testing::random_bytes(2 * 65536 + 5, 3);
  frame(FileFrameType::meta, "META\t41\ta.bin\t" + std::to_string(bytes.size()));
  EXPECT_EQ(sent().back().payload, ack(0, 0));
  auto chunk = [&](std::uint32_t i, std::size_t length) {
    frame(FileFrameType::chunk, dp::chunk_payload(i, std::string_view(bytes).substr(i * 65536, length)));
    return sent();
  };
  EXPECT_EQ(chunk(2, 4).back().payload, ack(0, 0)) << "a chunk one byte short is not written";
  EXPECT_EQ(chunk(2, 5).back().payload, ack(0, 4));
  EXPECT_EQ(chunk(0, 65536).back().payload, ack(1, 2));
  EXPECT_EQ(chunk(0, 65536).back().payload, ack(1, 2)) << "a repeated chunk is acknowledged again";
  const auto last = chunk(1, 65536);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].payload, ack(3, 0));
  EXPECT_EQ(last[1].type, FileFrameType::done);
  EXPECT_EQ(dp::get_u32(last[1].payload), 41u);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].done);
  EXPECT_EQ(results[0].id, 7u);
  EXPECT_EQ(quenlo::files::testing::read_whole(temp.path() / "docs" / "a.bin"), bytes);
}

TEST_F(WorkerTest, AFailedSaveAnswersErrorNotDone) {
  std::filesystem::create_directories(temp.path() / "taken");  // a folder stands at the target
  pull({"taken"});
  frame(FileFrameType::meta, "META\t1\ttaken\t3");
  sent();
  frame(FileFrameType::chunk, dp::chunk_payload(0, "abc"));
  const auto out = sent();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].type, FileFrameType::error);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].done);
  EXPECT_NE(results[0].error.find("落盘失败"), std::string::npos);
}

TEST_F(WorkerTest, NamesThatLeaveTheBatchOrPassALinkAreRefused) {
  std::filesystem::create_directory_symlink("/tmp", temp.path() / "link");
  const std::vector<std::vector<std::string>> bad{{".."}, {"..", "x"}, {"link", "x"}, {"a/b"}, {std::string("n\0ul", 4)}, {}};
  for (const auto& parts : bad) {
    results.clear();
    pull(parts);
    frame(FileFrameType::meta, "META\t1\tx\t3");
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, FileFrameType::error);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].done);
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.zkpart"));
}

TEST_F(WorkerTest, ARequestIsServedOnlyForAnOfferedFile) {
  const auto offered = temp.path() / "offered.txt";
  std::ofstream(offered) << "hello";
  std::filesystem::create_directory(temp.path() / "dir");
  cells.offered_files.replace({offered.string(), (temp.path() / "dir").string()});
  const struct {
    std::string request;
    std::string error;  // a prefix; empty: served
  } cases[] = {
      {"GET", "GET 没给路径"},
      {"GET\t", "GET 没给路径"},
      {"GET\t/etc/passwd", "不是本机剪贴板提供的文件"},
      {"GET\t" + (temp.path() / "dir").string(), "这是一个目录"},
      {"LIST\t/", "控制端不支持 LIST"},
      {"get\t" + offered.string(), "未知请求：get"},
      {"PUT\t/etc\tx\t1", "只能推到剪贴板文件夹里"},
      {"PUT\t/etc\tx\tneg", "PUT 的大小不是数字：neg"},
      {"PUT\t/etc\tx\t-1", "PUT 的大小不是数字：-1"},
      {"PUT\t/etc\tx", "PUT 的大小不是数字："},
      {"\xff", "请求不是 UTF-8"},
      {"GET\t" + offered.string(), ""},
      {"GET\t" + offered.string(), "正在发另一个文件，一次只能发一个"},
  };
  for (const auto& c : cases) {
    frame(FileFrameType::request, c.request);
    const auto out = sent();
    ASSERT_FALSE(out.empty()) << c.request;
    if (c.error.empty()) {
      EXPECT_EQ(out[0].type, FileFrameType::meta);
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[1].payload, dp::chunk_payload(0, "hello"));
    } else {
      EXPECT_EQ(out[0].type, FileFrameType::error) << c.request;
      EXPECT_TRUE(out[0].payload.starts_with(c.error)) << c.request << " → " << out[0].payload;
    }
  }
  EXPECT_EQ(cells.peer_file_gets, 6u);
  // A Done of another transfer leaves the send; its own ends it.
  frame(FileFrameType::done, [] { std::string id; dp::put_u32(id, 99); return id; }());
  EXPECT_TRUE(worker.sending());
  frame(FileFrameType::done, [] { std::string id; dp::put_u32(id, 1); return id; }());
  EXPECT_FALSE(worker.sending());
}

TEST_F(WorkerTest, AReceiveThatStillProgressesIsNotCutByAFixedLimit) {
  auto now = Clock::now();
  FileTransferWorker timed(cells, [this](FilePullResult r) { results.push_back(std::move(r)); }, [&] { return now; });
  ASSERT_TRUE(timed.accept_pull(FilePullRequest{1, "r", batch, {"slow.bin"}, 0}));
  timed.tick();
  timed.handle_frame(3, "META\t5\tslow.bin\t" + std::to_string(10 * 65536));
  const std::string block(65536, 'x');
  for (std::uint32_t i = 0; i < 9; ++i) {  // a chunk every 20 s: 180 s in all
    now += std::chrono::seconds(20);
    timed.tick();
    timed.handle_frame(4, dp::chunk_payload(i, block));
  }
  EXPECT_TRUE(results.empty());
  now += std::chrono::seconds(31);  // then nothing for longer than the stall limit
  timed.tick();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].done);
}

}  // namespace
}  // namespace corvix::viewer::files
