// The agent's file lists on the viewer: each list is pulled, one file at a
// time through the file channel, into a fresh staged batch folder, and the
// top-level items that arrived go onto the clipboard, which then keeps the
// batch while its list names it. A list larger than the staging folder's
// free space is refused with a notice. One batch is current, one more may
// wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk_clip/clip_entries.h"
#include "desk_clip/staged_batches.h"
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
  std::shared_ptr<const platform::LocalFolder> folder;  // the staged batch's, holding it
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
  using Notice = std::function<void(std::string)>;
  // A batch that ended: the paths to put on the clipboard (may be empty), its
  // file count and its folder, removed with the last holder.
  struct Finished {
    std::vector<std::string> top_level;
    std::uint64_t total = 0;
    std::shared_ptr<const platform::LocalFolder> folder;
  };

  // `staging` null: no list is pulled. `notice` tells the user why a list was refused.
  ClipBatches(SendRequest send, std::shared_ptr<desk_clip::StagingRoot> staging, Notice notice)
      : send_(std::move(send)), staging_(std::move(staging)), notice_(std::move(notice)) {}

  // A received list: false when it names a place outside its batch folder
  // (nothing is created then), it does not fit or the batch cannot be had.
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
  std::shared_ptr<desk_clip::StagingRoot> staging_;
  Notice notice_;
  std::optional<ClipBatch> current_, queued_;
  std::vector<Finished> finished_;
  std::uint64_t next_request_ = 1;
};

}  // namespace corvix::viewer::clip
