// A whole viewer session against the loopback relay: a stand-in agent joins
// the room as host over TCP, streams x264 pictures and reads the input
// channel; the session's pictures go through the real decoder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "desk_protocol/channel_frame.h"
#include "desk_protocol/clip_frames.h"
#include "desk_protocol/input_command.h"
#include "session/session_runner.h"
#include "stream_files.h"
#include "test_trust_anchor.h"

namespace corvix::viewer::session {
namespace {

using namespace std::chrono_literals;

int env_port(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

// One peer of the relay over plain TCP.
struct TcpPeer {
  explicit TcpPeer(const std::string& first_line) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(env_port("ZEMBRIK_TEST_RELAY_TCP")));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "relay connect";
    timeval limit{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    send(first_line);
  }
  ~TcpPeer() { ::close(fd); }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
  }
  // Reads until `count` bytes arrived or `limit` passed.
  std::string read(std::size_t count, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    return got;
  }
  int fd = -1;
};

// The status lines, and the session's end (its text among them, its reason
// apart), and each word on whether the picture flows.
struct Statuses {
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<desk::SessionEnd> ends;
  std::vector<bool> interruptions;
  ViewerEventLink link() {
    return [this](ViewerEvent event) {
      std::lock_guard hold(lock);
      if (auto* status = std::get_if<StatusEvent>(&event)) lines.push_back(status->text);
      if (auto* flow = std::get_if<PictureFlowEvent>(&event)) interruptions.push_back(flow->interrupted);
      if (auto* end = std::get_if<SessionEndEvent>(&event)) {
        lines.push_back(end->text);
        ends.push_back(end->reason);
      }
    };
  }
  bool wait_for(std::string_view part, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard hold(lock);
        for (const auto& line : lines)
          if (line.find(part) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

struct Session {
  explicit Session(const std::string& room, ViewerEventLink events, DecoderCommandSender decoder,
                   std::optional<std::string> direct_relay = std::nullopt,
                   std::shared_ptr<desk_clip::ClipboardWorker> clipboard = nullptr, bool tls = false) {
    SessionLinks links;
    links.clipboard = std::move(clipboard);
    links.settings.direct_relay = std::move(direct_relay);
    links.settings.relay_base = ws::BaseUrl(
        "127.0.0.1", static_cast<std::uint16_t>(env_port(tls ? "ZEMBRIK_TEST_RELAY_WSS" : "ZEMBRIK_TEST_RELAY_WS")), "",
        tls);
    links.settings.room = room;
    links.settings.cells = cells;
    links.stats = stats;
    links.decode = decode;
    links.events = std::move(events);
    links.decoder = std::move(decoder);
    links.commands = commands;
    runtime.emplace(std::move(links));
  }
  SharedCells cells;
  std::shared_ptr<ViewerStats> stats = std::make_shared<ViewerStats>();
  std::shared_ptr<DecodeStats> decode = std::make_shared<DecodeStats>();
  std::shared_ptr<InputQueue> commands = std::make_shared<InputQueue>();
  std::optional<SessionRuntime> runtime;
};

TEST(SessionOverRelay, StreamArrivesAndDecodes) {
  const auto stream = stream::testing::read_stream("live.h264");
  ASSERT_FALSE(stream.empty());
  auto decoder = start_decoder_thread(DecoderLinks{});
  Statuses statuses;
  std::atomic<bool> done{false};
  // The agent streams its pictures over and over, in chunks of any size.
  std::thread agent([&] {
    TcpPeer host("DESK/1 room-s host stream\n");
    while (!done) {
      for (std::size_t at = 0; at < stream.size() && !done; at += 3000) {
        if (!host.send(std::string_view(reinterpret_cast<const char*>(stream.data()) + at,
                                        std::min<std::size_t>(3000, stream.size() - at))))
          return;
        std::this_thread::sleep_for(2ms);
      }
    }
  });
  {
    Session session("room-s", statuses.link(), std::move(decoder.commands));
    int decoded = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (decoded < 5 && std::chrono::steady_clock::now() < deadline)
      if (auto frame = decoder.frames.receive_for(200ms)) {
        EXPECT_EQ(frame->picture ? frame->picture->width : 320u, 320u);
        ++decoded;
      }
    EXPECT_EQ(decoded, 5);
    EXPECT_TRUE(statuses.wait_for("画面通道：已连接·收流中", 1s));
    EXPECT_GT(session.stats->aus.load(), 0u);
    EXPECT_EQ(session.stats->res_width.load(), 320u);
    const auto stopping = std::chrono::steady_clock::now();
    session.runtime.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  }
  done = true;
  agent.join();
}

TEST(SessionOverRelay, InputReachesTheAgentBatched) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  TcpPeer host("DESK/1 room-i host input\n");
  Session session("room-i", statuses.link(), decoder);
  // After the connect: cursor mode, then the preset.
  const std::string first = host.read(16, 20s);
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(first, std::string("\xA5\x06\x01\x00\x00\x00\x00\x00\xA5\x08\x02\x00\x00\x00\x00\x00", 16));
  ASSERT_TRUE(statuses.wait_for("输入通道：已连接", 5s));
  // A move waits for the key press that follows it; both leave in order.
  ASSERT_TRUE(session.commands->try_push(input_command(InputType::mouse_move, 100, 200, 0)));
  ASSERT_TRUE(session.commands->try_push(input_command(InputType::key, 0x41, 1, 0)));
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const std::string wanted("\xA5\x01\x64\x00\xC8\x00\x00\x00\xA5\x04\x41\x00\x01\x00\x00\x00", 16);
  while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) got += host.read(8, 200ms);
  EXPECT_NE(got.find(wanted), std::string::npos);
}

// Key presses from another thread reach the agent in the order they were
// queued; once the session has ended, nothing takes from the window's queue.
TEST(SessionOverRelay, KeysArriveInOrderAndAnEndedSessionLeavesTheQueue) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  TcpPeer host("DESK/1 room-o host input\n");
  Session session("room-o", statuses.link(), decoder);
  ASSERT_EQ(host.read(16, 20s).size(), 16u);
  ASSERT_TRUE(statuses.wait_for("输入通道：已连接", 5s));
  constexpr std::uint16_t kFirst = 0x100, kCount = 200;
  std::thread window([&] {
    for (std::uint16_t i = 0; i < kCount; ++i)
      ASSERT_TRUE(session.commands->push_for(input_command(InputType::key, kFirst + i, 1, 0), 5s));
  });
  std::vector<std::uint16_t> keys;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((keys.empty() || keys.back() != kFirst + kCount - 1) && std::chrono::steady_clock::now() < deadline) {
    pending += host.read(8, 200ms);
    for (; pending.size() >= 8; pending.erase(0, 8)) {
      const auto command = desk_protocol::decode_input_command(
          std::span<const std::uint8_t, 8>(reinterpret_cast<const std::uint8_t*>(pending.data()), 8));
      if (command.type == static_cast<std::uint8_t>(InputType::key)) keys.push_back(command.a);
    }
  }
  window.join();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), kFirst + kCount - 1);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()) && std::adjacent_find(keys.begin(), keys.end()) == keys.end());

  session.runtime.reset();
  const auto after = input_command(InputType::key, 0x41, 1, 0);
  for (std::size_t i = 0; i < InputQueue::kCapacity; ++i) ASSERT_TRUE(session.commands->try_push(after));
  EXPECT_FALSE(session.commands->push_for(after, 300ms)) << "a thread of the ended session takes from the queue";
}

// The relay's event lines so far.
std::string relay_events() {
  const char* path = std::getenv("ZEMBRIK_TEST_RELAY_EVENTS");
  std::ifstream in(path ? path : "");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool relay_said(std::string_view line, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (relay_events().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(SessionOverRelay, BusyInputChannelEndsWithItsText) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  TcpPeer other("DESK/1 room-b client input\n");  // another controller holds the input channel
  // The relay takes the slot as it says hello, before it reads the next peer.
  ASSERT_TRUE(relay_said("hello client input room-b ", 20s));
  Session session("room-b", statuses.link(), decoder);
  EXPECT_TRUE(statuses.wait_for("输入通道被占用", 20s));
}

// An input task that has ended, in a session that goes on, takes nothing
// more from the window's queue: what the window sends stays there.
TEST(SessionOverRelay, AnEndedInputTaskLeavesTheWindowsQueue) {
  {
    TcpPeer control("CTL fault room-e input busy@client\n");
    ASSERT_EQ(control.read(4, 10s), "+OK\n");
  }
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  Session session("room-e", statuses.link(), decoder);
  ASSERT_TRUE(statuses.wait_for("输入通道被占用", 20s));
  const auto key = input_command(InputType::key, 0x41, 1, 0);
  for (std::size_t i = 0; i < InputQueue::kCapacity; ++i) ASSERT_TRUE(session.commands->try_push(key));
  EXPECT_FALSE(session.commands->push_for(key, 300ms)) << "something of the ended task takes from the queue";
  EXPECT_EQ(session.commands->take_all().commands.size(), InputQueue::kCapacity);
}

TEST(SessionOverRelay, ARoomWithWhiteSpaceNeverConnects) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  Session session("room x", statuses.link(), decoder);
  EXPECT_TRUE(statuses.wait_for("会话未启动：房间含有空白或控制字符", 5s));
  EXPECT_TRUE(session.runtime->handle().tasks.empty());
}

TEST(SessionOverRelay, UnreachableRelaySixAttemptsThenTheFinalLine) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  SessionLinks links;
  links.settings.relay_base = ws::BaseUrl("127.0.0.1", 1, "", false);  // nothing listens on port 1
  links.settings.room = "room-u";
  links.stats = std::make_shared<ViewerStats>();
  links.decode = std::make_shared<DecodeStats>();
  links.events = statuses.link();
  links.decoder = decoder;
  links.commands = std::make_shared<InputQueue>();
  SessionRuntime runtime(std::move(links));
  EXPECT_TRUE(statuses.wait_for("（已重试 5 次）—— 请重新连接", 30s));
  std::lock_guard hold(statuses.lock);
  int retries = 0;
  for (const auto& line : statuses.lines) retries += line.starts_with("画面通道：") && line.find("1 秒后重连") != std::string::npos;
  EXPECT_EQ(retries, 5);
  EXPECT_EQ(statuses.ends, std::vector<desk::SessionEnd>{desk::SessionEnd::relay_unreachable}) << "the host is told once";
}

// The agent side of the stream channel: the live stream over and over.
void stream_as_agent(const std::string& room, const std::atomic<bool>& done) {
  const auto stream = stream::testing::read_stream("live.h264");
  TcpPeer host("DESK/1 " + room + " host stream\n");
  while (!done)
    for (std::size_t at = 0; at < stream.size() && !done; at += 3000) {
      if (!host.send(std::string_view(reinterpret_cast<const char*>(stream.data()) + at,
                                      std::min<std::size_t>(3000, stream.size() - at))))
        return;
      std::this_thread::sleep_for(2ms);
    }
}

// wss:// to the relay, whose certificate chains to the test CA that the
// relay's script made: trusted, the pictures come and the input goes; not
// trusted, every channel refuses the certificate and retries.
TEST(SessionOverRelay, WssCarriesPicturesAndInputWhenTheRelayCaIsTrusted) {
  const char* ca = std::getenv("ZEMBRIK_TEST_RELAY_CA");
  ASSERT_NE(ca, nullptr);
  corvix::testing::set_test_trust_anchor(ca);
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  std::atomic<bool> done{false};
  std::thread agent([&] { stream_as_agent("room-t", done); });
  {
    TcpPeer input("DESK/1 room-t host input\n");
    Session session("room-t", statuses.link(), decoder, std::nullopt, nullptr, true);
    EXPECT_TRUE(statuses.wait_for("画面通道：已连接·收流中", 20s));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (session.stats->aus.load() < 3 && std::chrono::steady_clock::now() < deadline) (void)frames.receive_for(100ms);
    EXPECT_GE(session.stats->aus.load(), 3u);
    // The input channel's first commands: cursor mode, then the preset.
    EXPECT_EQ(input.read(16, 20s), std::string("\xA5\x06\x01\x00\x00\x00\x00\x00\xA5\x08\x02\x00\x00\x00\x00\x00", 16));
  }
  done = true;
  agent.join();
  corvix::testing::set_test_trust_anchor("");
}

TEST(SessionOverRelay, WssRefusesARelayCertificateNotTrusted) {
  corvix::testing::set_test_trust_anchor("");
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  Session session("room-v", statuses.link(), decoder, std::nullopt, nullptr, true);
  EXPECT_TRUE(statuses.wait_for("画面通道：TLS 握手失败", 20s));
  EXPECT_TRUE(statuses.wait_for("1 秒后重连（第 1/5 次）", 5s));
  EXPECT_EQ(session.stats->aus.load(), 0u);
}

TEST(SessionOverRelay, DirectLegFallsBackToTheRelay) {
  ::setenv("ZEMBRIK_VORLINK", "1", 1);
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  std::atomic<bool> done{false};
  std::thread agent([&] { stream_as_agent("room-d", done); });
  {
    // Nothing answers the rendezvous there: the attempt falls back (at the
    // latest on the 20-second fuse) and the pictures come through the relay.
    Session session("room-d", statuses.link(), decoder, "127.0.0.1:9");
    EXPECT_TRUE(statuses.wait_for("画面通道：正在尝试直连（打洞）…", 10s));
    EXPECT_TRUE(statuses.wait_for("画面通道：已连接·收流中", 60s));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (session.stats->aus.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      (void)frames.receive_for(100ms);
    }
    EXPECT_GT(session.stats->aus.load(), 0u);
    EXPECT_EQ(session.stats->leg.load(), 0u);
  }
  ::unsetenv("ZEMBRIK_VORLINK");
  done = true;
  agent.join();
}

TEST(SessionOverRelay, DirectSwitchWithoutAPlaintextRelayTriesNothing) {
  ::setenv("ZEMBRIK_VORLINK", "1", 1);
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  std::atomic<bool> done{false};
  std::thread agent([&] { stream_as_agent("room-n", done); });
  {
    Session session("room-n", statuses.link(), decoder);
    EXPECT_TRUE(statuses.wait_for("画面通道：已连接·收流中", 20s));
    std::lock_guard hold(statuses.lock);
    for (const auto& line : statuses.lines) EXPECT_EQ(line.find("直连"), std::string::npos) << line;
  }
  ::unsetenv("ZEMBRIK_VORLINK");
  done = true;
  agent.join();
}

std::string clip_frame(desk_protocol::ClipFrameType type, std::string_view payload) {
  auto bytes = desk_protocol::encode_channel_frame(
      static_cast<std::uint8_t>(type), {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  return {bytes.value().begin(), bytes.value().end()};
}

// The clip and file channels run after stream and input; what the agent's
// clip connection says reaches the cells the window and the input task read,
// and its cursor and status lines reach the session's event link.
TEST(SessionOverRelay, ClipChannelFeedsTheSharedCellsAndTheWindow) {
  Statuses statuses;
  std::mutex lock;
  std::optional<CursorPosition> cursor;
  const ViewerEventLink statuses_link = statuses.link();
  ViewerEventLink events = [&](ViewerEvent event) {
    if (auto* position = std::get_if<CursorPosition>(&event)) {
      std::lock_guard hold(lock);
      cursor = *position;
    }
    statuses_link(std::move(event));
  };
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  TcpPeer host("DESK/1 room-c host clip\n");
  TcpPeer input("DESK/1 room-c host input\n");
  // No desktop here: clipboard steps fail, the channel itself runs.
  auto clipboard = std::make_shared<desk_clip::ClipboardWorker>(nullptr, "no display", nullptr);
  Session session("room-c", events, decoder, std::nullopt, clipboard);
  session.cells.display_area->store(1280u << 16 | 720u);
  std::vector<std::string> names;
  for (const auto& task : session.runtime->handle().tasks) names.push_back(task.name);
  EXPECT_EQ(names, (std::vector<std::string>{"stream", "input", "file", "clip"}));

  const std::string ready = clip_frame(desk_protocol::ClipFrameType::viewer_ready, {});
  ASSERT_EQ(host.read(ready.size(), 20s), ready);
  ASSERT_TRUE(statuses.wait_for("剪贴板通道：已连接·双向", 10s));
  // State flags 0x08: the agent's picture goes over plain TCP.
  ASSERT_TRUE(host.send(clip_frame(desk_protocol::ClipFrameType::caps, std::string("\x9f\x01\0\0\x0f\x08", 6))));
  // serial 7 at (10, 20) of 640x480, visible
  ASSERT_TRUE(host.send(clip_frame(desk_protocol::ClipFrameType::cursor_pos,
                                   std::string("\x07\0\0\0\x0a\0\0\0\x14\0\0\0\x80\x02\xe0\x01\x01", 17))));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto arrived = [&] {
    std::lock_guard hold(lock);
    return cursor.has_value() && session.stats->agent_capabilities.load() == 0x0f;
  };
  while (!arrived() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(arrived());
  EXPECT_EQ(session.stats->agent_build.load(), 415u);
  EXPECT_TRUE(session.stats->agent_picture_unencrypted.load());
  EXPECT_EQ(session.stats->curPoses.load(), 1u);
  // The input task reads the capabilities that the clip channel wrote: the
  // window's area goes to the agent.
  const std::string area("\xA5\x09\x00\x05\xD0\x02\x00\x00", 8);
  std::string got;
  const auto area_deadline = std::chrono::steady_clock::now() + 20s;
  while (got.find(area) == std::string::npos && std::chrono::steady_clock::now() < area_deadline)
    got += input.read(8, 200ms);
  EXPECT_NE(got.find(area), std::string::npos);
  std::lock_guard hold(lock);
  EXPECT_EQ(cursor->serial, 7u);
  EXPECT_EQ(cursor->x, 10);
  EXPECT_EQ(cursor->y, 20);
  EXPECT_EQ(cursor->space_width, 640u);
  EXPECT_TRUE(cursor->visible);
}

// An agent that ends the session leaves the room: the picture channel's
// reconnect meets the relay's refusal before the agent's word on the clip
// channel is read, and the word is still what the session's end says.
TEST(SessionOverRelay, ThePeersWordOnAnEndBeatsARefusalMetWhileReconnecting) {
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  std::optional<TcpPeer> stream_host(std::in_place, "DESK/1 room-e host stream\n");
  TcpPeer clip_host("DESK/1 room-e host clip\n");
  auto clipboard = std::make_shared<desk_clip::ClipboardWorker>(nullptr, "no display", nullptr);
  Session session("room-e", statuses.link(), decoder, std::nullopt, clipboard);
  const std::string ready = clip_frame(desk_protocol::ClipFrameType::viewer_ready, {});
  ASSERT_EQ(clip_host.read(ready.size(), 20s), ready);
  ASSERT_TRUE(relay_said("paired stream room-e\n", 20s));
  TcpPeer control("CTL fault room-e stream busy@client\n");
  ASSERT_EQ(control.read(4, 10s), "+OK\n");
  stream_host.reset();
  ASSERT_TRUE(relay_said("refused client stream room-e -ERR pub busy\n", 20s));
  const char stopped_by_user = static_cast<char>(desk_protocol::SessionEndReason::stopped_by_user);
  ASSERT_TRUE(clip_host.send(clip_frame(desk_protocol::ClipFrameType::session_end, std::string_view(&stopped_by_user, 1))));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto told = [&] {
    std::lock_guard hold(statuses.lock);
    return !statuses.ends.empty();
  };
  while (!told() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  {
    std::lock_guard hold(statuses.lock);
    ASSERT_FALSE(statuses.ends.empty());
    EXPECT_EQ(statuses.ends.front(), desk::SessionEnd::stopped_by_peer);
  }
  // The refusal is still told, after the word: a room that is gone stays refused.
  EXPECT_TRUE(statuses.wait_for("画面通道：-ERR pub busy", 20s));
}

// A refusal met on the reconnect after a lost stream: a stream that never
// brought a picture ended because nothing came; one that did, by the refusal.
TEST(SessionOverRelay, ARefusalAfterASilentStreamIsToldAsNothingCame) {
  const auto stream = stream::testing::read_stream("live.h264");
  ASSERT_FALSE(stream.empty());
  for (const bool pictures : {false, true}) {
    SCOPED_TRACE(pictures ? "pictures came" : "nothing came");
    const std::string room = pictures ? "room-rp" : "room-rn";
    Statuses statuses;
    auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
    std::optional<TcpPeer> stream_host(std::in_place, "DESK/1 " + room + " host stream\n");
    Session session(room, statuses.link(), decoder);
    ASSERT_TRUE(relay_said("paired stream " + room + "\n", 20s));
    if (pictures) {
      ASSERT_TRUE(stream_host->send(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size())));
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (session.stats->aus.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
      ASSERT_GT(session.stats->aus.load(), 0u);
    }
    TcpPeer control("CTL fault " + room + " stream busy@client\n");
    ASSERT_EQ(control.read(4, 10s), "+OK\n");
    stream_host.reset();
    ASSERT_TRUE(relay_said("refused client stream " + room + " -ERR pub busy\n", 20s));
    ASSERT_TRUE(statuses.wait_for("画面通道：-ERR pub busy", 20s));
    std::lock_guard hold(statuses.lock);
    ASSERT_EQ(statuses.ends.size(), 1u);
    EXPECT_EQ(statuses.ends.front(), pictures ? desk::SessionEnd::refused : desk::SessionEnd::no_picture);
  }
}

std::size_t relay_count(std::string_view line) {
  const std::string events = relay_events();
  std::size_t count = 0;
  for (auto at = events.find(line); at != std::string::npos; at = events.find(line, at + line.size())) ++count;
  return count;
}

// A lost stream marks the picture interrupted at once (the window tells its
// host); the first bytes of the next connection clear the mark.
TEST(SessionOverRelay, ALostStreamInterruptsThePictureUntilBytesComeAgain) {
  const auto stream = stream::testing::read_stream("live.h264");
  ASSERT_GT(stream.size(), 3000u);
  const std::string_view start(reinterpret_cast<const char*>(stream.data()), 3000);
  Statuses statuses;
  auto [decoder, frames] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  const auto said = [&] {
    std::lock_guard hold(statuses.lock);
    return statuses.interruptions;
  };
  const auto eventually = [](auto condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return condition();
  };
  const std::string paired = "paired stream room-i\n";
  const std::size_t pairings = relay_count(paired);
  std::optional<TcpPeer> host(std::in_place, "DESK/1 room-i host stream\n");
  Session session("room-i", statuses.link(), decoder);
  ASSERT_TRUE(eventually([&] { return relay_count(paired) > pairings; }));
  ASSERT_TRUE(host->send(start));
  ASSERT_TRUE(eventually([&] { return session.stats->bytes.load() >= start.size(); }));
  EXPECT_EQ(said(), std::vector<bool>{}) << "a flowing picture is not interrupted";
  host.reset();  // the relay drops the viewer's side too
  ASSERT_TRUE(eventually([&] { return said() == std::vector<bool>{true}; })) << said().size();
  // The viewer connects again; the agent comes back and sends.
  host.emplace("DESK/1 room-i host stream\n");
  ASSERT_TRUE(eventually([&] { return relay_count(paired) > pairings + 1; }));
  ASSERT_TRUE(host->send(start));
  EXPECT_TRUE(eventually([&] { return said() == std::vector<bool>{true, false}; })) << said().size();
}

}  // namespace
}  // namespace corvix::viewer::session
