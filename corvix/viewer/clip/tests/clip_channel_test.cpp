// The viewer's clip channel under Xvfb against a stand-in agent on an
// in-memory transport, with xclip as the other program on the desktop and
// the test answering the file pulls as the file channel would.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdlib.h>

#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "clip/clip_channel.h"
#include "desk_clip/clip_file_list.h"
#include "desk_protocol/channel_frame.h"
#include "desk_protocol/clip_frames.h"
#include "log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xclip.h"
#include "test_pngs.h"

namespace corvix::viewer::clip {
namespace {

namespace asio = boost::asio;
namespace dp = desk_protocol;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;

std::string frame(dp::ClipFrameType type, std::string_view payload) {
  auto bytes = dp::encode_channel_frame(static_cast<std::uint8_t>(type),
                                        {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  return {bytes.value().begin(), bytes.value().end()};
}

// Every captured line, for a failure's message.
std::string captured_lines(testing::LogCapture& log) {
  std::string text;
  for (const auto& line : log.lines()) text += "\n  " + line.target + ": " + line.message;
  return text;
}

// The agent's end: messages queued by the test, frames the viewer sent.
class FakeAgent final : public files::ChannelTransport {
 public:
  asio::awaitable<Result<ws::WsMessage>> receive() override {
    asio::steady_timer poll(co_await asio::this_coro::executor);
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (!inbox_.empty()) {
          ws::WsMessage message = std::move(inbox_.front());
          inbox_.pop_front();
          co_return message;
        }
      }
      poll.expires_after(5ms);
      auto [error] = co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
      if (error) co_return Error{"abandoned"};  // cancelled by the race: nothing taken
    }
  }
  asio::awaitable<Status> send_binary(std::string_view payload) override {
    const std::lock_guard lock(mutex_);
    received_.append({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    for (;;) {
      auto taken = received_.take();
      auto* got = std::get_if<dp::ChannelFrame>(&taken);
      if (!got) break;
      frames_.push_back(*got);
    }
    co_return Status{};
  }
  void push(std::string bytes) {
    const std::lock_guard lock(mutex_);
    inbox_.push_back({ws::WsMessage::Kind::binary, std::move(bytes)});
  }
  std::optional<std::string> sent_of(dp::ClipFrameType type) {
    const std::lock_guard lock(mutex_);
    for (const auto& f : frames_)
      if (f.type == static_cast<std::uint8_t>(type)) return std::string(f.payload.begin(), f.payload.end());
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::deque<ws::WsMessage> inbox_;
  dp::ChannelReceiveBuffer received_{dp::ChannelReceiveBuffer::RefusalLine::not_looked_for};
  std::vector<dp::ChannelFrame> frames_;
};

constexpr std::string_view kCaps("\x9f\x01\0\0\x0f\0", 6);  // build 415, text, files and pictures
constexpr std::string_view kOwnPictureEcho = "[clip] 这次图片变化是我自己写进去的（回环）→ 不推回对端";

// The test's own cache folder, for the staged batches.
fs::path as_cache(const fs::path& folder) {
  ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  return folder;
}

class ClipChannelTest : public ::testing::Test {
 protected:
  ClipChannelTest() {
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    auto board = platform::Clipboard::open();
    EXPECT_TRUE(board) << board.error();
    worker = std::make_unique<desk_clip::ClipboardWorker>(board ? std::move(board.value()) : nullptr, "no display",
                                                          nullptr);
    links = std::make_unique<ClipChannelLinks>(ClipChannelLinks{cells, stats, file_cells, pulls, *worker, {}, [this] {
                                                                  return stop.load();
                                                                }});
  }
  ~ClipChannelTest() override {
    stop = true;
    if (thread.joinable()) thread.join();
    worker->stop();
  }

  // Opens the connection; what the agent queued before is its answer to ViewerReady.
  void connect() {
    asio::co_spawn(context, run(), asio::detached);
    thread = std::thread([this] { context.run(); });
  }

  asio::awaitable<void> run() {
    end = co_await run_clip_connection(agent, state, *links);
  }

  zembrik::testing::TempFolder scratch;
  fs::path root = as_cache(scratch.path());
  fs::path clips = root / "com.zembrik.corvix" / "ZembrikDeskClip";
  FakeAgent agent;
  ClipCells cells;
  ViewerStats stats;
  files::FileCells file_cells;
  asio::io_context context;
  files::PullLink pulls{context.get_executor()};
  std::unique_ptr<desk_clip::ClipboardWorker> worker;
  std::unique_ptr<ClipChannelLinks> links;
  std::atomic<bool> stop{false};
  ClipChannelState state{400,
                         ClipBatches([this](files::FilePullRequest r) { pulls.send_request(std::move(r)); },
                                     desk_clip::StagingRoot::open(files::kViewerProgramId).value(), nullptr),
                         std::nullopt, std::nullopt};
  std::optional<files::ConnectionEnd> end;
  std::thread thread;
};

TEST_F(ClipChannelTest, AMixedBatchEndsOnTheClipboard) {
  connect();
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::viewer_ready).has_value(); }, 10s));
  agent.push(frame(dp::ClipFrameType::caps, kCaps));
  const std::vector<desk_clip::ClipFileEntry> list{{"C:\\s\\Docs", "Docs", 0, true},
                                                   {"C:\\s\\Docs\\a.txt", "Docs\\a.txt", 5, false},
                                                   {"C:\\s\\Empty", "Empty", 0, true},
                                                   {"C:\\s\\top.txt", "top.txt", 3, false}};
  agent.push(frame(dp::ClipFrameType::file_list, desk_clip::file_list_text(list)));
  // The file channel's part: each pull lands its file and is answered.
  std::vector<std::string> asked;
  ASSERT_TRUE(eventually(
      [&] {
        if (auto request = pulls.take_request()) {
          asked.push_back(request->remote_path);
          fs::create_directories(request->local_path().parent_path());
          std::ofstream(request->local_path()) << request->remote_path;
          pulls.send_result({request->id, true, request->local_path().string(), {}, {}});
        }
        return asked.size() == 2;
      },
      20s));
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\s\\Docs\\a.txt", "C:\\s\\top.txt"}));
  std::string uris;
  ASSERT_TRUE(eventually(
      [&] {
        uris = Xclip::read("text/uri-list");
        return uris.find("top.txt") != std::string::npos;
      },
      20s))
      << uris;
  EXPECT_NE(uris.find("/Docs"), std::string::npos) << uris;
  EXPECT_NE(uris.find("/Empty"), std::string::npos) << uris;
  EXPECT_EQ(uris.find("a.txt"), std::string::npos) << "only top-level items go on the clipboard: " << uris;
  EXPECT_EQ(stats.agent_build.load(), 415u);
  // Staged on disk in the cache folder, kept while the clipboard holds the
  // list, removed once it holds something else.
  ASSERT_EQ(std::distance(fs::directory_iterator(clips), fs::directory_iterator()), 1);
  const fs::path batch = fs::directory_iterator(clips)->path();
  EXPECT_NE(uris.find(batch.string() + "/top.txt"), std::string::npos) << uris;
  EXPECT_TRUE(fs::is_regular_file(batch / "Docs" / "a.txt"));
  EXPECT_FALSE(eventually([&] { return !fs::exists(batch); }, 2s));
  Xclip owner({"-t", "UTF8_STRING", "-i"}, "something else");
  EXPECT_TRUE(eventually([&] { return !fs::exists(batch); }, 20s));
}

TEST_F(ClipChannelTest, TextCrossesBothWaysAndCopiedFilesAreOfferedUntilTheClipboardChanges) {
  connect();
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::viewer_ready).has_value(); }, 10s));
  agent.push(frame(dp::ClipFrameType::caps, kCaps));
  agent.push(frame(dp::ClipFrameType::text, "von drüben"));
  EXPECT_TRUE(eventually([&] { return Xclip::read("UTF8_STRING") == "von drüben"; }, 20s));

  const fs::path copied = root / "mine.txt";
  std::ofstream(copied) << "mine";
  {
    Xclip owner({"-t", "text/uri-list", "-i"}, "file://" + copied.string() + "\n");
    ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::file_list).has_value(); }, 20s));
  }
  const auto entries = desk_clip::parse_file_list(*agent.sent_of(dp::ClipFrameType::file_list));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_TRUE(file_cells.offered_files.contains(copied.string()));
  Xclip text_owner({"-t", "UTF8_STRING", "-i"}, "hier");
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::text).has_value(); }, 20s));
  EXPECT_EQ(agent.sent_of(dp::ClipFrameType::text), "hier");
  EXPECT_FALSE(file_cells.offered_files.contains(copied.string()));
}

// What stands on the clipboard at connect stays here; the next copy goes over.
TEST_F(ClipChannelTest, OnlyWhatIsCopiedAfterConnectIsPushed) {
  const auto unseen = worker->changes();
  Xclip standing({"-t", "UTF8_STRING", "-i"}, "standing");
  ASSERT_TRUE(eventually([&] { return worker->changes() != unseen; }, 10s));
  connect();
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::viewer_ready).has_value(); }, 10s));
  Xclip copied({"-t", "UTF8_STRING", "-i"}, "copied");
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::text).has_value(); }, 20s));
  EXPECT_EQ(agent.sent_of(dp::ClipFrameType::text), "copied");
}

// The agent's caps and picture come after the viewer's first look at its
// clipboard, or are already waiting when the connection opens: either way the
// picture is written, and what the clipboard then gives back is known as ours.
class ClipChannelPictureTest : public ClipChannelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClipChannelPictureTest, APictureFromTheAgentIsNotSentBackWhateverEncoderMadeIt) {
  const bool queued_before_connect = GetParam();
  testing::LogCapture log;
  // Another encoder's bytes: the clipboard gives back our encoding of the pixels.
  const std::string ours = zembrik::media::testing::png_of(5, 3, 90);
  const std::string foreign = zembrik::media::testing::foreign_png_of(5, 3, 90);
  ASSERT_NE(foreign, ours);
  const auto send_caps_and_picture = [&] {
    agent.push(frame(dp::ClipFrameType::caps, kCaps));
    agent.push(frame(dp::ClipFrameType::image, foreign));
  };
  if (queued_before_connect) send_caps_and_picture();
  connect();
  ASSERT_TRUE(eventually([&] { return agent.sent_of(dp::ClipFrameType::viewer_ready).has_value(); }, 10s));
  if (!queued_before_connect) send_caps_and_picture();
  EXPECT_TRUE(eventually([&] { return Xclip::read("image/png") == ours; }, 20s)) << captured_lines(log);
  EXPECT_TRUE(eventually([&] { return !log.starting(std::string(kOwnPictureEcho)).empty(); }, 20s))
      << captured_lines(log);
  EXPECT_FALSE(agent.sent_of(dp::ClipFrameType::image).has_value()) << captured_lines(log);
}
INSTANTIATE_TEST_SUITE_P(Arrival, ClipChannelPictureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& arrival) {
                           return arrival.param ? "QueuedBeforeConnect" : "AfterViewerReady";
                         });

// The clipboard's thread is busy when the connection opens on the agent's
// caps, a picture and its end notice: the end is told at once, and the
// picture is written, and known as ours, once the clipboard is free.
TEST_F(ClipChannelTest, TheAgentsEndBehindAPictureIsToldWhileTheClipboardIsBusy) {
  testing::LogCapture log;
  std::atomic<bool> told{false};
  links->events.session_end = [&told](desk::SessionEnd reason, std::string) {
    if (reason == desk::SessionEnd::stopped_by_peer) told = true;
  };
  struct Busy {
    std::promise<void> done;
    ~Busy() { done.set_value(); }
  };
  auto busy = std::make_optional<Busy>();
  ASSERT_TRUE(worker->post([freed = busy->done.get_future().share()](platform::Clipboard&) { freed.wait_for(30s); }));
  const std::string picture = zembrik::media::testing::png_of(4, 6, 30);
  agent.push(frame(dp::ClipFrameType::caps, kCaps));
  agent.push(frame(dp::ClipFrameType::image, picture));
  agent.push(frame(dp::ClipFrameType::session_end,
                   std::string(1, static_cast<char>(dp::SessionEndReason::stopped_by_user))));
  connect();
  EXPECT_TRUE(eventually([&] { return told.load(); }, 5s)) << captured_lines(log);
  EXPECT_TRUE(log.starting("[clip] 收到对端一张图").empty()) << "the clipboard was free early:" << captured_lines(log);
  busy.reset();
  EXPECT_TRUE(eventually([&] { return Xclip::read("image/png") == picture; }, 20s)) << captured_lines(log);
  EXPECT_TRUE(eventually([&] { return !log.starting(std::string(kOwnPictureEcho)).empty(); }, 20s))
      << captured_lines(log);
  EXPECT_FALSE(agent.sent_of(dp::ClipFrameType::image).has_value()) << captured_lines(log);
}

}  // namespace
}  // namespace corvix::viewer::clip
