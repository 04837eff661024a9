// The state of one file-channel connection and the engine that moves its
// bytes: one outgoing file (the answer to a GET) under a sliding window of
// acknowledged chunks, one incoming file (a PUT or a pull) into a staging
// file, and one queued pull. Frame handlers run on the channel's reader
// thread, the timer steps on its timer thread; each works under the one slot
// mutex it needs and never holds two.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk_protocol/file_frames.h"
#include "files/offered_files.h"
#include "desk_clip/staging_file.h"
#include "platform/files.h"

namespace quenlo::files {

using Clock = std::chrono::steady_clock;

struct FileChannelLinks {
  // Queues one frame on the channel; a failure to queue is ignored.
  std::function<void(desk_protocol::FileFrameType, std::string)> send;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  const desk_clip::OfferedFiles* offers = &offered_files();
};

struct FileSendState {
  std::string name;
  std::string meta;
  std::vector<std::uint8_t> acknowledged;
  Clock::time_point retransmit_stamp, meta_stamp, progress_stamp, start;
  platform::ReadableFile file;
  std::uint64_t size = 0;
  std::uint64_t chunks = 0;
  std::uint64_t base = 0;
  std::uint64_t next = 0;
  std::uint64_t window = 4;
  std::uint64_t bytes_sent = 0;
  std::uint64_t resent = 0;
  std::uint32_t id = 0;
  std::uint32_t backoff = 0;
  bool progress_seen = false;
};

struct FileReceiveState {
  std::string name;
  desk_clip::StagingFile staging;
  std::vector<std::uint8_t> received;
  Clock::time_point ack_stamp, chunk_stamp, start;
  std::uint64_t size = 0;
  std::uint64_t chunks = 0;
  std::uint64_t received_count = 0;
  std::uint64_t base = 0;
  std::uint32_t id = 0;
};

struct FilePullRequest {
  std::string remote_path;
  std::filesystem::path local_path;
  Clock::time_point stamp;
  bool sent = false;
};

// Where a received file lands: a folder opened without following links in
// what lies below it, and the file's name in it.
struct ReceiveTarget {
  platform::LocalFolder folder;
  std::string file_name;
  desk_clip::AtTarget at_target;
  std::string requested_name = {};  // what a numbered name was made from
};

inline constexpr std::chrono::milliseconds kTick{50};
inline constexpr std::chrono::seconds kStallLimit{30};
inline constexpr std::uint64_t kInitialWindow = 4;
inline constexpr std::uint64_t kLargestWindow = 16;

class FileChannelShared {
 public:
  explicit FileChannelShared(FileChannelLinks links);

  // One received frame of the reader.
  void handle_frame(std::uint8_t type, std::string_view payload);
  // One timer tick: the pull, send and receive steps, in that order.
  void tick();

  // A file of the viewer's to fetch to `local_path`; false when the channel
  // already receives or waits for a file.
  bool request_pull(std::string remote_path, std::filesystem::path local_path);
  bool inbound_busy();
  unsigned inbound_busy_count();
  // The connection has ended: every slot is emptied (staging files stay) and
  // no further pull is taken, so that nobody waits on a channel that is gone.
  void close();

  // For the request handlers.
  bool sending();
  // Takes the GET's opened file as the one outgoing transfer and queues its
  // Meta and first window.
  void begin_send(std::string name, platform::ReadableFile file, std::uint64_t size);
  // A pull's receive takes the sender's id from its Meta (`sender_id`), so
  // that its Done names the sender's transfer; a PUT's takes a new one.
  bool begin_receive(ReceiveTarget target, std::string name, std::uint64_t size, bool announce,
                     std::optional<std::uint32_t> sender_id = std::nullopt);
  void send(desk_protocol::FileFrameType type, std::string payload) const { links_.send(type, std::move(payload)); }
  const desk_clip::OfferedFiles& offers() const { return *links_.offers; }

 private:
  void handle_meta(std::string_view payload);
  void handle_chunk(std::string_view payload);
  void handle_ack(std::string_view payload);
  void handle_done(std::string_view payload);
  void handle_peer_error(std::string_view payload);

  void pull_step(Clock::time_point now);
  void send_step(Clock::time_point now, bool progress_lines);
  void receive_step(Clock::time_point now, bool progress_lines);

  void pump_send_window(FileSendState& send);
  void send_chunk(FileSendState& send, std::uint64_t index);
  void send_ack(const FileReceiveState& receive);
  // Ends the receive in the slot (its lock held): renamed and Done, or an Error.
  void complete_receive(bool without_chunks);

  FileChannelLinks links_;
  std::mutex send_mutex_;
  std::optional<FileSendState> send_;
  std::mutex receive_mutex_;
  std::optional<FileReceiveState> receive_;
  std::mutex pull_mutex_;
  std::optional<FilePullRequest> pull_;
  std::atomic<std::uint32_t> ids_{0};
  std::atomic<bool> closed_{false};
  Clock::time_point progress_stamp_;
  std::uint64_t bad_length_chunks_ = 0;  // under the receive lock
};

}  // namespace quenlo::files
