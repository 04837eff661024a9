// The folders that received files are staged in until the clipboard lets
// go of them: one folder per batch under the cache folder's
// "<program id>/ZembrikDeskClip" ($XDG_CACHE_HOME, default ~/.cache), on
// disk rather than in the memory-backed runtime folder.
//
// A batch is held by the process that staged it, through a lock on its
// folder, and removed when its last holder lets go: the puller while it
// pulls, then the clipboard while its file list names the batch. A batch
// that no running process holds is a leftover: opening the staging root
// removes those.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/clipboard.h"
#include "platform/local_folder.h"
#include "platform/unique_fd.h"

namespace desk_clip {

inline constexpr std::string_view kStagingFolderName = "ZembrikDeskClip";

// "<cache folder>/<program id>/ZembrikDeskClip"; it only forms the path.
zembrik::Result<std::filesystem::path> staging_root_path(std::string_view program_id);

// One batch folder; it and everything in it are removed when the object goes.
class StagedBatch {
 public:
  StagedBatch(platform::UniqueFd root, std::string name, platform::LocalFolder folder, platform::UniqueFd lock)
      : root_(std::move(root)), name_(std::move(name)), folder_(std::move(folder)), lock_(std::move(lock)) {}
  ~StagedBatch();
  StagedBatch(const StagedBatch&) = delete;
  StagedBatch& operator=(const StagedBatch&) = delete;

  const platform::LocalFolder& folder() const { return folder_; }

 private:
  platform::UniqueFd root_;
  std::string name_;
  platform::LocalFolder folder_;
  platform::UniqueFd lock_;  // held while the batch lives: no start takes it for a leftover
};

// The batch's folder, holding the batch as long as it is held.
inline std::shared_ptr<const platform::LocalFolder> held_folder(const std::shared_ptr<StagedBatch>& batch) {
  return {batch, &batch->folder()};
}

class StagingRoot {
 public:
  // The root, made (mode 0700) with its missing folders; refused when it is
  // a link or another user's, narrowed to mode 0700 when it is wider.
  // Removes the leftovers in it.
  static zembrik::Result<std::shared_ptr<StagingRoot>> open(std::string_view program_id);

  // Whether a batch of `bytes` may be staged: the refusal names the room there is.
  zembrik::Status check_room(std::uint64_t bytes) const;
  // A new batch folder (mode 0700) named by `unix_ms`: the next free number when that one is taken.
  zembrik::Result<std::shared_ptr<StagedBatch>> make_batch(std::uint64_t unix_ms);

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  explicit StagingRoot(platform::LocalFolder folder) : folder_(std::move(folder)) {}
  // The batches that no running process holds, removed.
  void remove_leftovers();
  platform::LocalFolder folder_;
};

// The batches whose paths a clipboard's file list of ours holds: each is kept
// while the clipboard's file list names something in it. Used on the
// clipboard's own thread.
class ListedBatches {
 public:
  // Right after the batch's paths were put on `clipboard`: the batch's
  // folder, which holds the batch (see `held_folder`).
  void keep(std::shared_ptr<const platform::LocalFolder> batch);
  // On every look at the clipboard: after a change, the batches that its
  // file list no longer names are let go.
  void sweep(platform::Clipboard& clipboard);
  std::size_t size() const { return kept_.size(); }

 private:
  std::vector<std::shared_ptr<const platform::LocalFolder>> kept_;
  std::optional<std::uint32_t> seen_;  // the change count last looked at; none: look again
};

}  // namespace desk_clip
