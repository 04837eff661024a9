// The viewer's half of the file protocol on one file-channel connection: one
// file sent to the agent (its GET of a file the viewer offered) under a
// sliding window of acknowledged chunks, one file received (a pull the clip
// channel asked for, or the agent's PUT into the clipboard folder) into a
// staging file, and one pull waiting for its Meta. Runs on the file channel's
// task alone; what it sends is queued in its outbox as encoded frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk_clip/staging_file.h"
#include "desk_protocol/file_frames.h"
#include "files/file_pull.h"
#include "platform/files.h"

namespace corvix::viewer::files {

// The log target of the file channel and its worker.
inline constexpr const char* kFileTarget = "corvix_lib::desk_view::file";

using Clock = std::chrono::steady_clock;

inline constexpr auto kFileTick = std::chrono::milliseconds(50);
// A send, a receive or a pull without progress for this long is given up.
inline constexpr auto kFileStallLimit = std::chrono::seconds(30);

class FileTransferWorker {
 public:
  using ResultSink = std::function<void(FilePullResult)>;
  using Now = std::function<Clock::time_point()>;

  FileTransferWorker(FileCells& cells, ResultSink results, Now now = [] { return Clock::now(); });

  void handle_frame(std::uint8_t type, std::string_view payload);
  // Every 50 ms: the pending pull, the receive, the send.
  void tick();
  // Takes the pull when nothing is received or waiting; false otherwise.
  bool accept_pull(FilePullRequest request);
  // The connection ended: every transfer ends, pulls with a Failed result.
  void fail_all(std::string_view text);

  bool sending() const { return send_.has_value(); }
  bool receiving() const { return receive_.has_value(); }
  // The frames queued since the last call, in order.
  std::vector<std::string> take_outbox() { return std::exchange(outbox_, {}); }

 private:
  struct SendTransfer {
    std::string name, meta;
    std::vector<bool> acknowledged;
    platform::ReadableFile file;
    std::uint64_t size = 0, chunks = 0, base = 0, next = 0, resent = 0, window = 4;
    std::uint32_t timeout_rounds = 0, id = 0;
    bool progressed = false;
    Clock::time_point last_progress{}, last_meta{}, last_advance{};
  };
  struct ReceiveTransfer {
    std::optional<FilePullRequest> pull;  // none for a PUT
    std::string name, final_path;
    desk_clip::StagingFile staging;
    std::vector<bool> received;
    std::uint64_t size = 0, chunks = 0, count = 0, base = 0;
    std::uint32_t id = 0;
    Clock::time_point last_ack{}, started{}, last_new_chunk{}, last_progress_log{};
  };
  struct PendingPull {
    FilePullRequest request;
    Clock::time_point time;
    bool sent = false;
  };

  void queue(desk_protocol::FileFrameType type, std::string_view payload);
  void queue_error(std::string_view text) { queue(desk_protocol::FileFrameType::error, text); }
  void result_failed(const std::optional<FilePullRequest>& pull, std::string name, std::string error);

  void handle_request(std::string_view payload);
  void handle_get(std::string_view path);
  void handle_put(const std::vector<std::string_view>& fields);
  void handle_meta(std::string_view payload);
  void handle_chunk(std::string_view payload);
  void handle_ack(std::string_view payload);
  void handle_done(std::string_view payload);
  void handle_error(std::string_view payload);

  void pump_send_window();
  void queue_file_chunk(std::uint64_t index);
  void queue_file_ack();
  void complete_receive(bool without_chunks);

  void pull_tick(Clock::time_point now);
  void receive_tick(Clock::time_point now);
  void send_tick(Clock::time_point now);

  FileCells& cells_;
  ResultSink results_;
  Now now_;
  std::optional<SendTransfer> send_;
  std::optional<ReceiveTransfer> receive_;
  std::optional<PendingPull> pending_;
  std::uint32_t next_id_ = 1;
  std::vector<std::string> outbox_;
};

}  // namespace corvix::viewer::files
