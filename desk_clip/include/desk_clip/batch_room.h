// The room a batch of received files may take: a quota per batch, and free
// space left on the file system that holds the batch folder.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace desk_clip {

// What one batch may bring in all.
inline constexpr std::uint64_t kClipBatchQuota = std::uint64_t{8} << 30;
// What a batch leaves free on the batch folder's file system.
inline constexpr std::uint64_t kFreeSpaceReserve = std::uint64_t{256} << 20;

// Whether `bytes` more may land in the batch folder `folder_fd` that already
// holds `landed` bytes of this batch; the reason when not.
zembrik::Status check_batch_room(int folder_fd, std::uint64_t landed, std::uint64_t bytes);
// The same where `free` bytes are free.
zembrik::Status check_batch_room_in(std::uint64_t free, std::uint64_t landed, std::uint64_t bytes);

}  // namespace desk_clip
