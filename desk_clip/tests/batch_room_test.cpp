// The room a received batch may take.
#include "desk_clip/batch_room.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace desk_clip {
namespace {

TEST(BatchRoom, TheQuotaCountsWhatLandedAlready) {
  const int folder = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_TRUE(check_batch_room(folder, 0, 1024));
  EXPECT_FALSE(check_batch_room(folder, 0, kClipBatchQuota + 1));
  EXPECT_FALSE(check_batch_room(folder, kClipBatchQuota, 1));
  EXPECT_FALSE(check_batch_room(folder, UINT64_MAX, UINT64_MAX));
  ::close(folder);
  EXPECT_FALSE(check_batch_room(-1, 0, 1)) << "no free space known, no room";
}

TEST(BatchRoom, ABatchMustLeaveTheReserveFree) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  struct Case {
    std::uint64_t free, landed, bytes;
    const char* refusal;  // nullptr: fits
  };
  for (const Case& c : {Case{kFreeSpaceReserve + 200 * mib, 0, 200 * mib, nullptr},
                        {kFreeSpaceReserve + 200 * mib, 0, 200 * mib + 1, "磁盘空间不够：还要 209715201 字节"},
                        {kFreeSpaceReserve - 1, 0, 0, "磁盘空间不够"},
                        {0, 0, 1, "磁盘空间不够"},
                        {UINT64_MAX, 0, kClipBatchQuota, nullptr},
                        {UINT64_MAX, 1, kClipBatchQuota, "这一批超过上限"}}) {
    const auto room = check_batch_room_in(c.free, c.landed, c.bytes);
    SCOPED_TRACE(std::to_string(c.free) + " free, " + std::to_string(c.bytes) + " more");
    if (!c.refusal) {
      EXPECT_TRUE(room) << room.error();
    } else {
      ASSERT_FALSE(room);
      EXPECT_TRUE(room.error().starts_with(c.refusal)) << room.error();
    }
  }
}

}  // namespace
}  // namespace desk_clip
