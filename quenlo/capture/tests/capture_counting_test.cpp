#include "capture/capture_counting.h"

#include <gtest/gtest.h>

namespace quenlo::cap {
namespace {

TEST(CaptureCounting, OneCountPerAcquisition) {
  service::CaptureCounters counters;
  CapturedPicture fresh;
  fresh.present_time = 5;
  CapturedPicture empty;
  empty.empty = true;
  const std::vector<AcquireOutcome> outcomes{
      fresh, fresh, empty, FrameTimeout{}, OutputLost{"gone"}, zembrik::Error{"broken"}, fresh};
  for (const AcquireOutcome& o : outcomes) count_acquisition(counters, o);
  EXPECT_EQ(counters.frames.load(), 3u);
  EXPECT_EQ(counters.empty.load(), 1u);
  EXPECT_EQ(counters.timeouts.load(), 1u);
  EXPECT_EQ(counters.lost.load(), 2u);
}

}  // namespace
}  // namespace quenlo::cap
