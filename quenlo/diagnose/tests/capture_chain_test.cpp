// The NV12 ring test's rows and conclusion: the converter's own ring and the
// read-back ring decide which frame a late read finds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "diagnose/capture_chain.h"

namespace quenlo::diagnose {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Nv12RingTest, HoldingNeedsOneSlotMorePerFrameOfLatencyCopyingNeedsOne) {
  std::ostringstream out;
  ASSERT_TRUE(nv12_ring_test(out));
  const std::string report = out.str();
  for (const std::string line : {
           "\n=== NV12 ring：延迟 K 帧取结果要几份缓冲？（1280x720，24 帧指纹）===\n",
           "    延迟 2 帧 / dst 1 份：正确 0/22  读到后一帧 22 次  其他错位 0 次 → ✗ 被后来的帧覆盖了\n",
           "    延迟 2 帧 / dst 2 份：正确 0/22  读到后一帧 22 次  其他错位 0 次 → ✗ 被后来的帧覆盖了\n",
           "    延迟 2 帧 / dst 3 份：正确 22/22  读到后一帧 0 次  其他错位 0 次 → ✓ 内容对\n",
           "\n[结论]\n  跨帧持有纹理 延迟 0 帧 → 最少 1 份 dst\n  跨帧持有纹理 延迟 1 帧 → 最少 2 份 dst\n"
           "  跨帧持有纹理 延迟 2 帧 → 最少 3 份 dst\n  跨帧持有纹理 延迟 3 帧 → 最少 4 份 dst\n"
           "  同帧拷走 延迟 0 帧 → 最少 1 份 dst\n  同帧拷走 延迟 1 帧 → 最少 1 份 dst\n"
           "  同帧拷走 延迟 2 帧 → 最少 1 份 dst\n  同帧拷走 延迟 3 帧 → 最少 1 份 dst\n",
       })
    EXPECT_TRUE(contains(report, line)) << line << "\n--- in ---\n" << report;
}

TEST(Nv12RingTest, SmallestMatchingDepthKeepsToItsModeAndLatency) {
  const std::vector<RingTrial> rows = {
      {0, 2, 1, 0, 22, 22}, {0, 2, 3, 22, 22, 0}, {0, 2, 4, 22, 22, 0}, {1, 2, 1, 22, 22, 0}, {0, 1, 2, 23, 23, 0}};
  const struct {
    std::uint32_t mode;
    std::uint64_t latency, start, expected;
  } cases[] = {{0, 2, 9, 3}, {1, 2, 9, 1}, {0, 1, 9, 2}, {0, 3, 5, 5}, {0, 2, 2, 2}};
  for (const auto& c : cases) EXPECT_EQ(min_matching_value(rows, c.mode, c.latency, c.start), c.expected);
}

}  // namespace
}  // namespace quenlo::diagnose
