#include "decode/decode_stats.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace corvix::viewer {
namespace {

TEST(ReferenceChain, BreaksAndRecoveriesAreCountedOnceAndLoggedThinnedOut) {
  testing::LogCapture log;
  DecodeStats stats;
  log_ref_chain_recovered(stats);  // nothing broken: nothing to do
  EXPECT_TRUE(log.lines().empty());
  for (int i = 0; i < 250; ++i) {
    log_ref_chain_broken(stats);
    log_ref_chain_broken(stats);  // already broken: the same break
    EXPECT_EQ(stats.chain_broken.load(), 1);
    EXPECT_NE(stats.chain_broken_since_ms.load(), 0u);
    log_ref_chain_recovered(stats);
    EXPECT_EQ(stats.chain_broken.load(), 0);
    EXPECT_EQ(stats.chain_broken_since_ms.load(), 0u);
  }
  EXPECT_EQ(stats.chain_breaks.load(), 250u);
  EXPECT_LE(stats.chain_broken_longest_ms.load(), stats.chain_broken_total_ms.load());
  // The first 20, then the 100th and the 200th.
  const auto broken = log.starting("[desk-view] 参考链断裂（第 ");
  const auto recovered = log.starting("[desk-view] 参考链恢复（第 ");
  ASSERT_EQ(broken.size(), 22u);
  ASSERT_EQ(recovered.size(), 22u);
  EXPECT_EQ(broken[20].message.substr(0, broken[20].message.find("：")), "[desk-view] 参考链断裂（第 100 次）");
  EXPECT_EQ(broken[21].level, zembrik::log::Level::warn);
  EXPECT_EQ(broken[21].target, "corvix_lib::desk_view");
  EXPECT_EQ(recovered[21].level, zembrik::log::Level::info);
  EXPECT_NE(recovered[21].message.find("（第 200 次）：这次裂了 "), std::string::npos);
  EXPECT_NE(recovered[21].message.find("ms —— 这段时间里上屏的是**断链前那张**画面"), std::string::npos);
}

}  // namespace
}  // namespace corvix::viewer
