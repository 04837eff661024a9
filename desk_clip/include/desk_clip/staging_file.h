// A received file's staging file: "<name>.zkpart" beside its target, made in a
// descriptor of the target's folder without following a link (one standing at
// the staging name is refused, never written through), written at chunk
// offsets and renamed onto its target only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/local_folder.h"
#include "platform/unique_fd.h"

namespace desk_clip {

inline constexpr std::string_view kStagingSuffix = ".zkpart";

// What a completed file may do to what stands at its target.
enum class AtTarget {
  replace,     // a regular file there is replaced (a pulled file)
  keep_apart,  // nothing is replaced: a name in use moves on to the next numbered name (a PUT)
};

// The first of "name", "stem (1).ext" … "stem (999).ext" that names nothing in
// the folder; an error when all are taken.
zembrik::Result<std::string> free_name(const platform::LocalFolder& folder, const std::string& name);

class StagingFile {
 public:
  // Created, or an earlier staging file of the same target emptied. With
  // keep_apart, a target taken meanwhile moves on to the next free numbered
  // form of `requested_name`.
  static zembrik::Result<StagingFile> create(platform::LocalFolder folder, std::string target_name, AtTarget at_target,
                                             std::string requested_name = {});

  zembrik::Status write_at(std::uint64_t offset, std::string_view data);
  // Length fixed, flushed to disk, renamed onto the target. Returns the path it landed at.
  zembrik::Result<std::string> complete(std::uint64_t size);

  std::string path() const;         // of the staging file
  std::string target_path() const;  // as named when created

 private:
  StagingFile(platform::LocalFolder folder, std::string target, std::string requested, AtTarget at_target,
              platform::UniqueFd fd)
      : folder_(std::move(folder)),
        target_(std::move(target)),
        requested_(std::move(requested)),
        at_target_(at_target),
        fd_(std::move(fd)) {}
  zembrik::Result<std::string> rename_onto_target();

  platform::LocalFolder folder_;
  std::string target_;
  std::string requested_;
  AtTarget at_target_;
  platform::UniqueFd fd_;
};

}  // namespace desk_clip
