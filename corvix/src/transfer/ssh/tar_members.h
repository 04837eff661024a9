// The check of a received tar archive before anything of it is extracted.
// Names that are absolute or climb out with ".." refuse the whole archive, as
// does a name that two members share (extraction goes by name, so the second
// would land under the first one's check); names with control characters,
// symbolic links, devices, set-id files and hard links to anything but an
// accepted file are left out. What passes is extracted by exact name only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base.h"

namespace corvix::transfer {

struct TarPlan {
  std::vector<std::string> extract;  // member names exactly as archived
  std::uint32_t files = 0;           // files and hard links taken
  std::uint32_t dirs = 0;            // folders below the root
  std::uint32_t skipped = 0;         // members left out
};

inline constexpr std::size_t kMaxTarMembers = 1'000'000;

// Reads the archive's headers from `fd` (a regular file); the data is skipped.
Result<TarPlan> check_tar_archive(int fd);

}  // namespace corvix::transfer
