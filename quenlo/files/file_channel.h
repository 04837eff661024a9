// The agent's file channel: one TCP connection to the relay, opened with the
// RelayHandshake line for the channel "file", then ChannelFrames both ways.
// A writer thread sends everything the channel queues, a reader thread takes
// frames and dispatches them, a timer thread ticks the transfers every 50 ms.
// The threads belong to their connection: they end when it is closed or
// replaced, and the reader's end (peer gone, refusal, read error) ends the
// other two.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desk_protocol/channel_frame.h"
#include "files/file_transfer.h"
#include "platform/unique_fd.h"
#include "side_channel/side_channel.h"
#include "support/push_target.h"

namespace quenlo::files {

using side_channel::ConnectPolicy;

// One frame on its way: its header, and its payload as it was handed over,
// sent together without being joined first.
struct QueuedFrame {
  desk_protocol::ChannelFrameHeader header;
  std::string payload;
};

// Frames on their way to the writer; unbounded (the transfer window bounds
// what a transfer queues). Closing it ends the writer.
class FrameQueue {
 public:
  bool push(QueuedFrame frame);  // false once closed
  // Waits for frames and moves all queued ones into `out`; false once closed.
  bool pop_all(std::deque<QueuedFrame>& out);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QueuedFrame> frames_;
  bool closed_ = false;
};

class FileConnection {
 public:
  // Connects, writes the first line and starts the threads; an empty optional
  // when it was given up (logged).
  static std::unique_ptr<FileConnection> open(const support::SocketAddress& relay, const std::string& room,
                                              const std::optional<std::string>& ticket, const ConnectPolicy& policy = {},
                                              FileChannelLinks links = {});
  FileConnection(const FileConnection&) = delete;
  FileConnection& operator=(const FileConnection&) = delete;
  // Closes the socket and joins the threads.
  ~FileConnection();

  const std::shared_ptr<FileChannelShared>& shared() const { return shared_; }
  // The reader has ended (the peer closed, the relay refused, a read failed)
  // and the channel's transfers are released.
  bool ended() const { return ended_; }

 private:
  FileConnection(platform::UniqueFd socket, FileChannelLinks links);
  void start();
  void send_loop();
  void recv_loop();
  void tick_loop();
  void stop();

  platform::UniqueFd socket_;
  FrameQueue queue_;
  std::shared_ptr<FileChannelShared> shared_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  std::thread writer_, reader_, timer_;
};

// The process's file channel: a new connection replaces (and stops) the
// previous one only once it is up.
void connect_file_channel(const support::SocketAddress& relay, const std::string& room,
                          const std::optional<std::string>& ticket);
std::shared_ptr<FileChannelShared> current_file_channel();

// The clipboard puller's way in: a file of the viewer's to `local_path`.
bool request_file_pull(std::string remote_path, std::filesystem::path local_path);
// 0 once the pull has landed, failed or been given up.
unsigned file_inbound_busy_count();

}  // namespace quenlo::files
