#include "decode/pts_order_probe.h"

#include <string>

#include "base/log.h"
#include "decode/decode_log.h"

namespace corvix::viewer {

void PtsOrderProbe::probe(std::string_view label, std::int64_t pts) {
  Slot& slot = slots_[label == "解码" ? 0 : label == "渲染" ? 1 : 2];
  std::lock_guard lock(slot.mutex);
  const std::string name(label);
  if (slot.last) {
    const std::int64_t last = *slot.last;
    if (pts > last) {
      ++slot.forward;
    } else if (pts == last) {
      ++slot.equal;
    } else {
      ++slot.backward;
      if (last - pts > slot.largest_backward) slot.largest_backward = last - pts;
    }
    ++slot.total;
    slot.last = pts;
    if (pts < last && slot.backward <= 8) {
      zembrik::log::info(kDecodeTarget, "[pts-" + name + "] 回退 #" + std::to_string(slot.backward) + "：本帧 pts=" +
                                            std::to_string(pts) + " ← 上一帧 " + std::to_string(last) + "（倒退 " +
                                            std::to_string((last - pts) / 10'000) + "ms）");
    }
  } else {
    ++slot.total;
    slot.last = pts;
  }
  if (slot.total == 30 || slot.total % 200 == 0) {
    const char* verdict = slot.backward > 0 ? "按【解码】顺序吐 ⇒ 有 B 帧就会前后颠倒 ⇒ 必须按 pts 重排后再上屏"
                                            : "按【显示】顺序吐（pts 单调 ⇒ 不需要重排）";
    zembrik::log::info(kDecodeTarget, "[pts-" + name + "] " + std::to_string(slot.total) + "帧 ｜ 前进" +
                                          std::to_string(slot.forward) + " 回退" + std::to_string(slot.backward) +
                                          " 同值" + std::to_string(slot.equal) + " ｜ 回退占" +
                                          std::to_string(slot.backward * 100 / slot.total) + "% ｜ 最大回退" +
                                          std::to_string(slot.largest_backward / 10'000) + "ms ｜ " + verdict);
  }
}

void probe_pts_order(std::string_view label, std::int64_t pts) {
  static PtsOrderProbe probe;
  probe.probe(label, pts);
}

}  // namespace corvix::viewer
