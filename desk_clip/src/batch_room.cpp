#include "desk_clip/batch_room.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace desk_clip {

zembrik::Status check_batch_room(int folder_fd, std::uint64_t landed, std::uint64_t bytes) {
  struct statvfs info {};
  if (::fstatvfs(folder_fd, &info) != 0) return zembrik::Error{std::string("查不了剩余空间：") + std::strerror(errno)};
  const auto unit = static_cast<std::uint64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
  const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
  return check_batch_room_in(blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit, landed, bytes);
}

zembrik::Status check_batch_room_in(std::uint64_t free, std::uint64_t landed, std::uint64_t bytes) {
  using std::to_string;
  if (landed > kClipBatchQuota || bytes > kClipBatchQuota - landed)
    return zembrik::Error{"这一批超过上限 " + to_string(kClipBatchQuota) + " 字节（已收 " + to_string(landed) + "，还要 " +
                          to_string(bytes) + "）"};
  if (free < kFreeSpaceReserve || bytes > free - kFreeSpaceReserve)
    return zembrik::Error{"磁盘空间不够：还要 " + to_string(bytes) + " 字节，只剩 " + to_string(free) + " 字节"};
  return {};
}

}  // namespace desk_clip
