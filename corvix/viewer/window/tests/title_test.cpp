#include "window/title.h"

#include <gtest/gtest.h>

namespace corvix::viewer {
namespace {

TitleFacts facts(std::string base) {
  TitleFacts f;
  f.base_title = std::move(base);
  return f;
}

TEST(Title, ShortFormBeforeAnything) {
  EXPECT_EQ(compose_title(facts("T")), "T · 上屏 0 帧（解码 0） · 系统箭头 · 环回 —— · 画质：均衡");
}

TEST(Title, EveryPartWhenKnown) {
  TitleFacts f = facts("T");
  f.remote_size = std::pair{1920u, 1080u};
  f.presented = 5;
  f.frames = 7;
  f.remote_arrow = true;
  f.loopback_ms = 12;
  f.jitter = "50fps·20ms（峰 20ms·稳）";
  f.preset = 3;
  f.paused_ticks = 4;
  EXPECT_EQ(compose_title(f),
            "T — 1920×1080 · 上屏 5 帧（解码 7） · 远端箭头 · 环回 12ms · 50fps·20ms（峰 20ms·稳） · 画质：清晰优先 · "
            "窗口不可见，呈现已暂停（4 拍）");
}

TEST(Title, ArrowReasonAndUnknownPreset) {
  TitleFacts f = facts("T");
  f.arrow_reason = "还没收到光标位置回传";
  f.preset = 9;
  EXPECT_EQ(compose_title(f), "T · 上屏 0 帧（解码 0） · 系统箭头（还没收到光标位置回传） · 环回 —— · 画质：未知档位");
}

}  // namespace
}  // namespace corvix::viewer
