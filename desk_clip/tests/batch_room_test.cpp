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

}  // namespace
}  // namespace desk_clip
