// The clip channel against a stand-in viewer on a socket pair, under Xvfb
// with xclip as the other program: texts, pictures and file lists both ways,
// no echoes, refused file names and pictures, the re-push on a new connection.
#include "clip/clip_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "desk_protocol/clip_frames.h"
#include "desk_clip/clip_file_list.h"
#include "desk_protocol/channel_frame.h"
#include "files/offered_files.h"
#include "media/png.h"
#include "platform/uri_list.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xclip.h"
#include "test_pngs.h"

namespace quenlo::clip {

using desk_protocol::ClipFrameType;
using desk_protocol::kMaxClipImageBytes;
using desk_protocol::clip_image_hash;
namespace {

using namespace std::chrono_literals;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;
using zembrik::media::testing::claimed_png;
using zembrik::media::testing::foreign_png_of;
using zembrik::media::testing::png_of;
namespace fs = std::filesystem;

constexpr auto kWait = 20s;

struct Frame {
  ClipFrameType type;
  std::string payload;
};

// The viewer's end of the connection: every frame it receives, in order.
class StandInViewer {
 public:
  explicit StandInViewer(int socket) : socket_(socket), reader_([this] { read(); }) {}
  ~StandInViewer() {
    ::shutdown(socket_, SHUT_RDWR);
    reader_.join();
    ::close(socket_);
  }
  void send(ClipFrameType type, const std::string& payload) {
    const auto frame = desk_protocol::encode_channel_frame(
        static_cast<std::uint8_t>(type), {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    ASSERT_TRUE(frame);
    ASSERT_EQ(::send(socket_, frame.value().data(), frame.value().size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.value().size()));
  }
  // The first frame of `type` not taken before.
  std::optional<std::string> next(ClipFrameType type) {
    std::optional<std::string> got;
    eventually(
        [&] {
          std::lock_guard lock(mutex_);
          for (auto it = frames_.begin(); it != frames_.end(); ++it) {
            if (it->type != type) continue;
            got = std::move(it->payload);
            frames_.erase(it);
            return true;
          }
          return false;
        },
        kWait);
    return got;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void read() {
    desk_protocol::ChannelReceiveBuffer buffer;
    std::uint8_t chunk[4096];
    for (ssize_t got; (got = ::recv(socket_, chunk, sizeof chunk, 0)) > 0;) {
      buffer.append({chunk, static_cast<std::size_t>(got)});
      for (auto taken = buffer.take(); auto* frame = std::get_if<desk_protocol::ChannelFrame>(&taken);
           taken = buffer.take()) {
        std::lock_guard lock(mutex_);
        frames_.push_back(
            {static_cast<ClipFrameType>(frame->type), std::string(frame->payload.begin(), frame->payload.end())});
      }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  int socket_;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  bool closed_ = false;
  std::thread reader_;
};

// A file channel that "receives" each pulled file by writing its size in
// bytes, unless the path is one the viewer refuses.
class StandInFiles : public FilePullPort {
 public:
  bool request_file_pull(const std::string& remote, const fs::path& local) override {
    std::lock_guard lock(mutex_);
    requested.push_back(remote);
    if (remote.find("refused") == std::string::npos) std::ofstream(local) << "pulled " << remote;
    return true;
  }
  unsigned file_inbound_busy_count() override { return 0; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requested;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> requested;
};

class Log {
 public:
  ClipLog writer() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  // Whether at least `times` lines hold `part`, within the wait.
  bool has(std::string_view part, std::size_t times = 1, std::chrono::milliseconds wait = kWait) {
    return eventually(
        [&] {
          std::lock_guard lock(mutex_);
          std::size_t seen = 0;
          for (const auto& line : lines_) seen += line.find(part) != std::string::npos;
          return seen >= times;
        },
        wait);
  }
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The test's own cache folder, for the staged batches.
struct Cache {
  zembrik::testing::TempFolder folder;
  fs::path clips = folder / "com.zembrik.quenlo" / "ZembrikDeskClip";
  Cache() { ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1); }
  std::size_t batches() const {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(clips, error), end; !error && it != end; it.increment(error))
      count += it->path().filename() != "notes";
    return count;
  }
};

struct Connection {
  Cache cache;
  Log log;
  std::shared_ptr<StandInFiles> files = std::make_shared<StandInFiles>();
  std::unique_ptr<StandInViewer> viewer;
  std::shared_ptr<ClipChannel> channel;

  // `prepare` sees the staging folder before the channel starts.
  explicit Connection(const std::function<void(const fs::path&)>& prepare = {}) {
    if (prepare) prepare(cache.clips);
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    viewer = std::make_unique<StandInViewer>(pair[0]);
    ClipChannelOptions options;
    options.log = log.writer();
    options.files = files;
    options.pull_times = {5s, 20ms};
    channel = ClipChannel::start(platform::UniqueFd(pair[1]), options);
    install_clip_channel(channel);
    EXPECT_TRUE(log.has("剪贴板监听已起"));
  }
  ~Connection() { channel->stop(); }
};

TEST(ClipChannel, TextCrossesBothWaysWithoutEchoes) {
  Connection c;
  {
    Xclip owner({"-t", "UTF8_STRING", "-i"}, "local ✓ text");
    EXPECT_EQ(c.viewer->next(ClipFrameType::text), "local ✓ text");
  }
  EXPECT_TRUE(c.log.has("剪贴板：本机变化 → 已推给控制端（12 字符，24 字节）"));

  c.viewer->send(ClipFrameType::text, "from the viewer");
  EXPECT_TRUE(c.log.has("剪贴板：收到控制端 15 字符 → 写入本机成功，回读一致（15 字符）"));
  EXPECT_TRUE(eventually([] { return Xclip::read("UTF8_STRING") == "from the viewer"; }, kWait));
  // The next text sent is the next local copy: the viewer's own text did not come back.
  {
    Xclip owner({"-t", "UTF8_STRING", "-i"}, "second");
    EXPECT_EQ(c.viewer->next(ClipFrameType::text), "second");
  }

  c.viewer->send(ClipFrameType::text, "bad \xff text");
  EXPECT_TRUE(c.log.has("剪贴板：收到非 UTF-8 文本，忽略"));
  c.viewer->send(ClipFrameType::cursor_shape, "");
  EXPECT_TRUE(c.log.has("剪贴板：未知消息 type=2 → 忽略"));
}

TEST(ClipChannel, PicturesCrossBothWaysAndABombIsRefusedFromItsHeader) {
  Connection c;
  const std::string local = png_of(3, 2, 200);
  {
    Xclip owner({"-t", "image/png", "-i"}, local);
    const auto sent = c.viewer->next(ClipFrameType::image);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, local);  // our encoder on both ends: the same bytes
  }
  const std::string remote = png_of(4, 4, 7);
  c.viewer->send(ClipFrameType::image, remote);
  EXPECT_TRUE(
      c.log.has("剪贴板：收到控制端一张图（4x4，PNG " + std::to_string(remote.size()) + " 字节）→ 已写入本机 CF_DIB"));
  EXPECT_TRUE(eventually([&] { return Xclip::read("image/png") == remote; }, kWait));
  EXPECT_TRUE(c.log.has("剪贴板：这次图片变化是我自己写进去的（回环）→ 不推回对端"));

  std::size_t refused = 0;
  for (const auto& [width, height] : {std::pair{20000u, 20000u}, std::pair{16385u, 1u}, std::pair{1u, 4000000000u},
                                      std::pair{16384u, 16384u}, std::pair{10000u, 7000u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    c.viewer->send(ClipFrameType::image, claimed_png(width, height));
    EXPECT_TRUE(c.log.has("剪贴板：写入本机图片失败 → PNG 读头失败", ++refused));
  }
  c.viewer->send(ClipFrameType::image, "not a png");
  EXPECT_TRUE(c.log.has("剪贴板：写入本机图片失败 → "));
  // The refused pictures left the viewer's picture in place.
  EXPECT_EQ(Xclip::read("image/png"), remote);

  // Another encoder's bytes of a picture: the clipboard gives back our
  // encoding of it, which is still the picture the viewer sent.
  const std::string foreign = foreign_png_of(5, 3, 90);
  ASSERT_NE(foreign, png_of(5, 3, 90));
  c.viewer->send(ClipFrameType::image, foreign);
  EXPECT_TRUE(c.log.has("剪贴板：这次图片变化是我自己写进去的（回环）→ 不推回对端", 2)) << c.log.all();
  EXPECT_TRUE(eventually([&] { return Xclip::read("image/png") == png_of(5, 3, 90); }, kWait));
  EXPECT_FALSE(c.log.has("剪贴板：本机复制了一张图 → 已推给控制端", 2, 0s)) << c.log.all();
  // Taken by another program with the same bytes, it is a copy of its own.
  {
    Xclip owner({"-t", "image/png", "-i"}, png_of(5, 3, 90));
    EXPECT_EQ(c.viewer->next(ClipFrameType::image), png_of(5, 3, 90));
  }
}

TEST(ClipChannel, CopiedFilesAreOfferedAndOnlyThoseAreServed) {
  Connection c;
  const fs::path folder = fs::temp_directory_path() / ("clip-offer-" + std::to_string(::getpid()));
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "a.txt") << "aaa";
  std::ofstream(folder / "sub" / "b.txt") << "b";
  {
    Xclip owner({"-t", "text/uri-list", "-i"},
                platform::uri_list_text({(folder / "a.txt").string(), (folder / "sub").string()}));
    const auto sent = c.viewer->next(ClipFrameType::file_list);
    ASSERT_TRUE(sent);
    const auto entries = desk_clip::parse_file_list(*sent);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].rel_name, "a.txt");
    EXPECT_EQ((*entries)[0].size, 3u);
    EXPECT_EQ((*entries)[1].rel_name, "sub");
    EXPECT_TRUE((*entries)[1].is_dir);
    EXPECT_EQ((*entries)[2].rel_name, "sub\\b.txt");
  }
  EXPECT_TRUE(c.log.has("剪贴板：本机复制了 2 个条目（展开成 3 个）→ 已推清单给控制端"));
  EXPECT_TRUE(files::offered_files().contains((folder / "sub" / "b.txt").string()));
  EXPECT_FALSE(files::offered_files().contains((folder / "other.txt").string()));
  EXPECT_FALSE(files::offered_files().contains("/etc/shadow"));
  {
    // Once something else is copied, the files are no longer on offer.
    Xclip owner({"-t", "UTF8_STRING", "-i"}, "after the files");
    EXPECT_TRUE(c.viewer->next(ClipFrameType::text));
  }
  EXPECT_FALSE(files::offered_files().contains((folder / "a.txt").string()));
  c.channel->stop();
  EXPECT_FALSE(files::offered_files().contains((folder / "sub" / "b.txt").string()));
  fs::remove_all(folder);
}

TEST(ClipChannel, OfferedFilesArePulledIntoAPrivateBatchFolderAndPutOnTheClipboard) {
  Connection c;
  const std::vector<desk_clip::ClipFileEntry> offered{{"C:\\v\\top.txt", "top.txt", 5, false},
                                                      {"C:\\v\\dir", "dir", 0, true},
                                                      {"C:\\v\\dir\\in.txt", "dir\\in.txt", 2, false},
                                                      {"C:\\v\\refused.txt", "refused.txt", 1, false}};
  c.viewer->send(ClipFrameType::file_list, desk_clip::file_list_text(offered));
  EXPECT_TRUE(c.log.has("剪贴板：收到控制端 4 个文件条目 → 开始逐个拉取"));
  EXPECT_TRUE(c.log.has("剪贴板：「refused.txt」没拉到（对端拒绝了或中途失败）→ 不计入剪贴板"));
  EXPECT_TRUE(c.log.has("（另有 1 个没拉到）"));
  std::optional<std::vector<std::string>> paths;
  ASSERT_TRUE(eventually(
      [&] { return (paths = platform::parse_uri_list(Xclip::read("text/uri-list"))) && paths->size() == 2; }, kWait));
  const fs::path dir = (*paths)[0], top = (*paths)[1];
  EXPECT_EQ(dir.filename(), "dir");
  EXPECT_EQ(top.filename(), "top.txt");
  EXPECT_EQ(dir.parent_path(), top.parent_path());
  EXPECT_EQ(dir.parent_path().parent_path(), c.cache.clips);  // on disk, in the cache folder
  EXPECT_EQ(fs::status(dir.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_regular_file(dir / "in.txt"));
  EXPECT_EQ(c.files->requests(),
            (std::vector<std::string>{"C:\\v\\top.txt", "C:\\v\\dir\\in.txt", "C:\\v\\refused.txt"}));
  // The files we put there are not offered back.
  EXPECT_TRUE(c.log.has("剪贴板：这次变化是我自己写进去的（回环）→ 不推回对端"));
  // The batch stays while the clipboard holds its list and goes once it holds something else.
  EXPECT_FALSE(eventually([&] { return !fs::exists(dir.parent_path()); }, 2s));
  {
    Xclip owner({"-t", "UTF8_STRING", "-i"}, "copied later");
    EXPECT_EQ(c.viewer->next(ClipFrameType::text), "copied later");
    EXPECT_TRUE(eventually([&] { return !fs::exists(dir.parent_path()); }, kWait));
  }
  EXPECT_EQ(c.cache.batches(), 0u);
}

TEST(ClipChannel, AStartRemovesLeftoverBatchesAndAListLargerThanTheRoomIsRefused) {
  const fs::path outside = fs::temp_directory_path() / ("clip-kept-" + std::to_string(::getpid()));
  std::ofstream(outside) << "not ours to remove";
  Connection c([&](const fs::path& clips) {
    fs::create_directories(clips / "1765000000000" / "dir");
    std::ofstream(clips / "1765000000000" / "dir" / "left.txt") << "left over";
    fs::create_symlink(outside, clips / "1765000000000" / "link");
    fs::create_directories(clips / "notes");
  });
  EXPECT_FALSE(fs::exists(c.cache.clips / "1765000000000"));
  EXPECT_TRUE(fs::exists(c.cache.clips / "notes")) << "only batch folders are ours";
  EXPECT_TRUE(fs::is_regular_file(outside)) << "a link is removed, not followed";
  fs::remove(outside);
  c.viewer->send(ClipFrameType::file_list,
                 desk_clip::file_list_text({{"C:\\huge.bin", "huge.bin", std::uint64_t{1} << 62, false}}));
  EXPECT_TRUE(c.log.has("剪贴板：控制端复制的文件这里放不下，这一批不拉 → ")) << c.log.all();
  EXPECT_TRUE(c.files->requests().empty());
  EXPECT_EQ(c.cache.batches(), 0u);
}

TEST(ClipChannel, ListsWithNamesOutsideTheBatchFolderAreRefusedWhole) {
  Connection c;
  for (const char* bad : {"..\\evil.txt", "../evil.txt", "/etc/evil", "\\evil", "C:\\evil", "a\\..\\..\\b", "a\\\\b",
                          "ctl\x01name", "."}) {
    SCOPED_TRACE(bad);
    const std::vector<desk_clip::ClipFileEntry> offered{{"C:\\ok.txt", "ok.txt", 1, false}, {"C:\\x", bad, 1, false}};
    c.viewer->send(ClipFrameType::file_list, desk_clip::file_list_text(offered));
    EXPECT_TRUE(c.log.has("会落到接收文件夹之外 → 整批拒收"));
  }
  c.viewer->send(ClipFrameType::file_list, "2\nonly one\t line\t1\tF\n");
  EXPECT_TRUE(c.log.has("剪贴板：收到**格式不对**的文件清单 → 忽略"));
  // A good list afterwards is the first one pulled.
  c.viewer->send(ClipFrameType::file_list, desk_clip::file_list_text({{"C:\\fine.txt", "fine.txt", 1, false}}));
  EXPECT_TRUE(c.log.has("剪贴板：收到对端 1 个条目 → 已写入本机 CF_HDROP"));
  EXPECT_EQ(c.files->requests(), std::vector<std::string>{"C:\\fine.txt"});
}

TEST(ClipChannel, ANewConnectionStopsTheOldOneAndRePushesWhenItsViewerIsReady) {
  auto first = std::make_unique<Connection>();
  Xclip owner({"-t", "UTF8_STRING", "-i"}, "current text");
  EXPECT_EQ(first->viewer->next(ClipFrameType::text), "current text");

  Connection second;
  EXPECT_TRUE(eventually([&] { return first->viewer->closed(); }, kWait));
  second.viewer->send(ClipFrameType::viewer_ready, "");
  EXPECT_TRUE(second.log.has("控制端已就位")) << second.log.all() << "\n---\n" << first->log.all();
  EXPECT_EQ(second.viewer->next(ClipFrameType::text), "current text");
  EXPECT_TRUE(second.log.has("剪贴板：控制端刚连上 → 补推现状 → 已推给控制端（12 字符，22 字节）"));
  first.reset();
  // A second ViewerReady re-pushes once more.
  second.viewer->send(ClipFrameType::viewer_ready, "");
  EXPECT_EQ(second.viewer->next(ClipFrameType::text), "current text");
}

}  // namespace
}  // namespace quenlo::clip
