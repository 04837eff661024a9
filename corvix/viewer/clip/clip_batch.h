// The agent's file lists on the viewer: each list is pulled, one file at a
// time through the file channel, into a fresh private batch folder, and the
// top-level items that arrived go onto the clipboard. One batch is current,
// one more may wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk_clip/clip_entries.h"
#include "files/file_pull.h"

namespace corvix::viewer::clip {

using Clock = std::chrono::steady_clock;

// A batch that gets no pull result for this long, while nothing is being
// received, is finished with what arrived.
inline constexpr auto kBatchIdleLimit = std::chrono::seconds(120);

struct ClipPullItem {
  std::string remote_path;
  std::vector<std::string> parts;  // below the batch folder, checked names
  bool top_level = false;
};

struct ClipBatch {
  std::shared_ptr<const platform::LocalFolder> folder;
  std::vector<ClipPullItem> pending;  // taken from the back: files go in list order
  std::vector<std::string> top_level;
  std::optional<std::string> current_top;
  std::uint64_t current_request = 0;  // the id of the pull under way, 0 for none
  Clock::time_point last_result;
  std::uint64_t total = 0, done = 0, landed = 0;
};

class ClipBatches {
 public:
  using SendRequest = std::function<void(files::FilePullRequest)>;
  // A batch that ended: the paths to put on the clipboard (may be empty) and its file count.
  struct Finished {
    std::vector<std::string> top_level;
    std::uint64_t total = 0;
  };

  explicit ClipBatches(SendRequest send) : send_(std::move(send)) {}

  // A received list: false when it names a place outside its batch folder
  // (nothing is created then) or the batch cannot be had.
  bool start(const std::vector<desk_clip::ClipFileEntry>& entries, std::uint64_t unix_ms, Clock::time_point now);
  void on_result(const files::FilePullResult& result, Clock::time_point now);
  // The idle limit; `receiving`: the file channel is receiving a file now.
  void tick(Clock::time_point now, bool receiving);

  bool active() const { return current_.has_value(); }
  std::vector<Finished> take_finished() { return std::exchange(finished_, {}); }

 private:
  void pull_next();
  void finish_start_queued(Clock::time_point now);

  SendRequest send_;
  std::optional<ClipBatch> current_, queued_;
  std::vector<Finished> finished_;
  std::uint64_t next_request_ = 1;
};

}  // namespace corvix::viewer::clip
