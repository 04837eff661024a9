// The clip writer: whole frames from several threads, and the session loop's
// sends giving up at once while a long frame is being written.
#include "clip/clip_writer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desk_protocol/clip_frames.h"
#include "desk_protocol/channel_frame.h"
#include "tests/support/xclip.h"

namespace quenlo::clip {

using desk_protocol::ClipFrameType;
using desk_protocol::kMaxClipImageBytes;
using desk_protocol::clip_image_hash;
namespace {

using namespace std::chrono_literals;

TEST(ClipWriter, TrySendGivesUpAtOnceWhileAPictureIsWrittenAndFramesStayWhole) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ClipWriter writer{platform::UniqueFd(pair[0])};
  const std::string picture(kMaxClipImageBytes, 'p');
  std::thread watcher(
      [&] { EXPECT_TRUE(writer.send_clip_frame(static_cast<std::uint8_t>(ClipFrameType::image), picture)); });

  // The peer reads nothing yet, so the picture's write holds the lock.
  std::size_t small_sent = 0;
  ASSERT_TRUE(zembrik::testing::eventually(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool sent = writer.try_send_clip_frame(static_cast<std::uint8_t>(ClipFrameType::cursor_pos), "pos");
        small_sent += sent;
        return !sent && std::chrono::steady_clock::now() - start < 100ms;
      },
      10s));

  desk_protocol::ChannelReceiveBuffer buffer;
  std::size_t pictures = 0, positions = 0;
  std::uint8_t chunk[65536];
  while (pictures == 0 || positions < small_sent) {
    const ssize_t got = ::recv(pair[1], chunk, sizeof chunk, 0);
    ASSERT_GT(got, 0);
    buffer.append({chunk, static_cast<std::size_t>(got)});
    for (auto taken = buffer.take(); auto* frame = std::get_if<desk_protocol::ChannelFrame>(&taken);
         taken = buffer.take()) {
      if (frame->type == static_cast<std::uint8_t>(ClipFrameType::image)) {
        EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), picture);
        ++pictures;
      } else {
        EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), "pos");
        ++positions;
      }
    }
  }
  watcher.join();
  EXPECT_EQ(buffer.buffered(), 0u);
  ::close(pair[1]);
  EXPECT_FALSE(writer.send_clip_frame(static_cast<std::uint8_t>(ClipFrameType::text), "gone"));
  EXPECT_FALSE(writer.try_send_clip_frame(static_cast<std::uint8_t>(ClipFrameType::caps), "gone"));
}

}  // namespace
}  // namespace quenlo::clip
