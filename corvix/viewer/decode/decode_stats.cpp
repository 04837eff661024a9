#include "decode/decode_stats.h"

#include <chrono>
#include <string>

#include "base/log.h"

namespace corvix::viewer {
namespace {

constexpr const char* kSessionTarget = "corvix_lib::desk_view";

std::uint64_t unix_now_ms() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

// The first 20 breaks and then every 100th are logged.
bool logged_break(std::uint64_t count) { return count <= 20 || count % 100 == 0; }

}  // namespace

void log_ref_chain_broken(DecodeStats& stats) {
  if (stats.chain_broken.exchange(1) != 0) return;
  const std::uint64_t count = stats.chain_breaks.fetch_add(1) + 1;
  stats.chain_broken_since_ms.store(unix_now_ms());
  if (logged_break(count) && zembrik::log::enabled(zembrik::log::Level::warn, kSessionTarget)) {
    zembrik::log::warn(kSessionTarget, "[desk-view] 参考链断裂（第 " + std::to_string(count) +
                                           " 次）：解码队列等满预算仍进不去（或解码器丢了参考面）—— 从这一帧起只喂 "
                                           "IDR，中间的 P 帧全部丢掉，直到补到关键帧为止。这一段画面是**冻住**的，不是闪");
  }
}

void log_ref_chain_recovered(DecodeStats& stats) {
  if (stats.chain_broken.exchange(0) == 0) return;
  const std::uint64_t start = stats.chain_broken_since_ms.exchange(0);
  if (start == 0) return;
  const std::uint64_t now = unix_now_ms();
  const std::uint64_t lasted = now > start ? now - start : 0;
  stats.chain_broken_total_ms.fetch_add(lasted);
  std::uint64_t longest = stats.chain_broken_longest_ms.load();
  while (lasted > longest && !stats.chain_broken_longest_ms.compare_exchange_weak(longest, lasted)) {
  }
  const std::uint64_t count = stats.chain_breaks.load();
  if (logged_break(count) && zembrik::log::enabled(zembrik::log::Level::info, kSessionTarget)) {
    zembrik::log::info(kSessionTarget, "[desk-view] 参考链恢复（第 " + std::to_string(count) + " 次）：这次裂了 " +
                                           std::to_string(lasted) + "ms —— 这段时间里上屏的是**断链前那张**画面");
  }
}

}  // namespace corvix::viewer
