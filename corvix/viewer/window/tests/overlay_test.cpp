#include "window/overlay.h"

#include <gtest/gtest.h>

#include "window/readings.h"

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

OverlayFacts nothing_yet() {
  RemoteCursor cursor;
  OverlayFacts f;
  f.shape = shape_text(cursor);
  f.mapping = mapping_text(cursor);
  f.arrow_reason = cursor.arrow_reason();
  f.own_build = 415;
  return f;
}

TEST(Overlay, BeforeAnythingHasArrived) {
  const std::string text = overlay_text(nothing_yet());
  EXPECT_TRUE(text.starts_with("正在等待首帧画面…\n\n分辨率：等待 SPS…\n已解出帧：0    已上屏帧：0\nAU：0    IDR：0\n"
                               "解码器吐样本：0    取不到纹理：0\n字节：0\n鼠标键：按下 0 · 抬起 0\n"
                               "keyreq：0    caps：0    cmds：0\nclip：位置 0 · 形状 0\n"
                               "上次按键：在画面外，**没补发 move**（菜单会开在上一次的坐标）\n"
                               "远端光标：**无回传**（带外光标没开/被控端太老）\n"
                               "指针：系统箭头兜底 —— 还没收到光标形状（带外通道 / 被控端太老）\n"
                               "形状 无形状 ｜ 位置消息 0 条（可见 0）｜ 输入环回 还没配上对\n"
                               "光标图层：重画 0 次（视频帧 0 次）（箭头自己会走，正常）\n"
                               "画图矩形 (0,0) 0×0 ← 视频：等 SPS；被控端坐标：无回传\n"
                               "被控端画面几何：未知（旧包不发，或还没到）\n"
                               "被控端采集器：未知（没回传版本 —— v1.0.415 之前的旧包）\n"
                               "⚠ 右键修复写在**被控端**那个包里 —— 只换控制端不生效，\n"
                               "   被控端那台机器也要装 v1.0.415\n"))
      << text;
  EXPECT_FALSE(has(text, "⚠ 一直在收数据"));
  EXPECT_FALSE(has(text, "分辨率跟随"));
  EXPECT_FALSE(has(text, "通道状态"));
}

TEST(Overlay, OneDiagnosisTheFirstThatApplies) {
  struct Case {
    std::uint64_t aus, idrs, outs, frames, presented, noTex;
    const char* expected;  // empty: none
  };
  const Case cases[] = {
      {10, 0, 5, 3, 0, 0, "\n⚠ 一直在收数据，但没拿到过关键帧（IDR）"},
      {10, 2, 0, 0, 0, 0, "\n⚠ AU 一直在到，但解码器一次样本都没吐"},
      {0, 0, 5, 0, 0, 5, "\n⚠ 解码器吐了 5 个样本，但一帧都没转成 D3D11 纹理（取不到纹理 5 次）"},
      {4, 1, 3, 3, 0, 0, "\n⚠ 解码好了，但一帧都没上屏 —— 坏在渲染/呈现那一侧。"},
      {4, 1, 3, 3, 3, 0, ""},
  };
  for (const Case& c : cases) {
    OverlayFacts f = nothing_yet();
    f.aus = c.aus;
    f.idrs = c.idrs;
    f.outs = c.outs;
    f.frames = c.frames;
    f.presented = c.presented;
    f.noTex = c.noTex;
    const std::string text = overlay_text(f);
    SCOPED_TRACE(text);
    int diagnoses = 0;
    for (const char* mark : {"\n⚠ 一直在收", "\n⚠ AU 一直", "\n⚠ 解码器吐了", "\n⚠ 解码好了"}) diagnoses += has(text, mark);
    EXPECT_EQ(diagnoses, *c.expected ? 1 : 0);
    if (*c.expected) {
      EXPECT_TRUE(has(text, c.expected));
    }
  }
}

TEST(Overlay, PressAgainstTheAgentsReport) {
  struct Case {
    std::uint16_t rx, ry;
    const char* expected;
  };
  const Case cases[] = {
      {1300, 900, "远端光标回传 (1300,900) —— 与发出的差 300\n（一致：光标到位了，菜单错位在按钮那一刻）\n"},
      {1301, 1000, "远端光标回传 (1301,1000) —— 与发出的差 301\n（**不一致**：移动没落到对方 —— 查被控端映射/多屏/ClipCursor）\n"},
  };
  for (const Case& c : cases) {
    OverlayFacts f = nothing_yet();
    f.last_press = {1000, 1000, true, true};
    f.hot_reading = std::pair{c.rx, c.ry};
    const std::string text = overlay_text(f);
    EXPECT_TRUE(has(text, "上次按键：发出 (1000,1000)\n")) << text;
    EXPECT_TRUE(has(text, c.expected)) << text;
  }
  OverlayFacts hidden = nothing_yet();
  hidden.remote_reading = std::pair<std::uint16_t, std::uint16_t>{7, 8};
  EXPECT_TRUE(has(overlay_text(hidden), "远端光标：此刻不可见（上次读数 (7,8)）\n"));
  hidden.hot_reading = std::pair<std::uint16_t, std::uint16_t>{9, 10};
  EXPECT_TRUE(has(overlay_text(hidden), "远端光标回传 (9,10)\n"));
}

TEST(Overlay, AspectCheck) {
  struct Case {
    std::pair<std::uint32_t, std::uint32_t> video, space;
    const char* expected;  // empty: no line
  };
  const Case cases[] = {
      {{1920, 1080}, {1920, 1080}, ""},
      {{1920, 1080}, {1920, 1200}, "⚠ 画面宽高比偏差 11.11% —— "},
      {{2010, 1000}, {2000, 1000}, ""},
      {{2011, 1000}, {2000, 1000}, "⚠ 画面宽高比偏差 0.55% —— "},
  };
  for (const Case& c : cases) {
    OverlayFacts f = nothing_yet();
    f.video_size = c.video;
    f.space_size = c.space;
    const std::string text = overlay_text(f);
    EXPECT_EQ(has(text, "⚠ 画面宽高比偏差"), *c.expected != 0) << text;
    if (*c.expected) {
      EXPECT_TRUE(has(text, c.expected)) << text;
    }
  }
}

TEST(Overlay, GeometryLines) {
  OverlayFacts f = nothing_yet();
  AgentGeometry g;
  g.capture_width = 1920;
  g.capture_height = 1080;
  g.right = 1920;
  g.bottom = 1080;
  g.desktop_width = 3840;
  g.desktop_height = 1080;
  g.encode_width = 1280;
  g.encode_height = 720;
  g.space = 1;
  f.geometry = g;
  std::string text = overlay_text(f);
  EXPECT_TRUE(has(text, "被控端画面几何：桌面 (0,0)-(1920,1080) 1920×1080\n  虚拟桌面原点 (0,0) 尺寸 3840×1080\n  采集 "
                        "1920×1080 → 编码 1280×720｜坐标空间：物理像素\n⚠ 画面只占虚拟桌面 3840×1080 中的一块"))
      << text;
  EXPECT_FALSE(has(text, "不同比例"));
  g.encode_height = 800;
  g.source = "DXGI";
  f.geometry = g;
  text = overlay_text(f);
  EXPECT_TRUE(has(text, "⚠ 采集与编码**不同比例**（降档矩形不满除）⇒ 画面与坐标两个比例尺\n  矩形来源：DXGI\n")) << text;
}

TEST(Overlay, AgentBuildAndResolutionFollowing) {
  OverlayFacts f = nothing_yet();
  f.agent_build = 415;
  std::string text = overlay_text(f);
  EXPECT_TRUE(has(text, "被控端采集器 v1.0.415（不早于本版）\n分辨率跟随：**不支持**（被控端 v1.0.415 没声明能力位"));
  f.agent_build = 400;
  f.agent_capabilities = 1;
  text = overlay_text(f);
  EXPECT_TRUE(has(text, "被控端采集器 v1.0.400 < 本版 v1.0.415 \n⚠ 右键修复在被控端那个包里 —— 被控端那台机器也要换包\n"
                        "分辨率跟随：已支持（黑边应为 0 或接近 0）\n"))
      << text;
}

TEST(Overlay, MissingReleasesAndNotices) {
  OverlayFacts f = nothing_yet();
  f.btnDown = 5;
  f.btnUp = 4;
  for (int k = 1; k <= 7; ++k) f.notices.push_back("n" + std::to_string(k));
  f.notices.pop_front();  // the window keeps six
  std::string text = overlay_text(f);
  EXPECT_TRUE(has(text, "\n⚠ 鼠标键 按下 5 / 抬起 4 —— 少了 1 次抬起，"));
  EXPECT_TRUE(text.ends_with("\n—— 通道状态 ——\nn2\nn3\nn4\nn5\nn6\nn7")) << text;
  f.btnDown = 4;
  f.btnUp = 5;
  EXPECT_FALSE(has(overlay_text(f), "少了"));
}

TEST(Overlay, BuildNumbers) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1.0.415", 415}, {"1.0.+7", 7}, {"1.0.x", 0}, {"1.0.", 0}, {"1.0.4294967296", 0}, {"99", 99}};
  for (const auto& [text, number] : cases) EXPECT_EQ(build_number_of(text), number) << text;
  EXPECT_EQ(own_build_number(), 415u);
}

TEST(Overlay, ShapeMappingAndHotPoint) {
  RemoteCursor cursor;
  const auto now = std::chrono::steady_clock::time_point{} + 1h;
  CursorShape shape;
  shape.width = 2;
  shape.height = 2;
  shape.hotspot_x = 10;
  shape.hotspot_y = 20;
  shape.pixels = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  cursor.on_shape(shape, true, now);
  EXPECT_EQ(shape_text(cursor), "2×2 不透明 25%");
  cursor.on_client_size(960, 540, now);
  cursor.on_position({1, 90, 180, 1920, 1080, true, false}, now);
  EXPECT_EQ(mapping_text(cursor), "画图矩形 (0,0) 960×540 ← 视频：等 SPS；被控端坐标 1920×1080");
  cursor.on_remote_size(1920, 1080, now);
  EXPECT_EQ(mapping_text(cursor), "画图矩形 (0,0) 960×540 ← 视频 1920×1080；被控端坐标 1920×1080");
  EXPECT_EQ(hot_point_reading(cursor), (std::pair<std::uint16_t, std::uint16_t>{3413, 12136}));
  cursor.on_position({2, 90, 180, 1920, 1080, false, false}, now);
  EXPECT_FALSE(hot_point_reading(cursor));
}

TEST(Readings, DueEveryThreeSecondsWithRatesOverTheGap) {
  PeriodicReadings readings;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_TRUE(readings.due(start));
  ReadingFacts f;
  f.aus = 30;
  f.ticks = {10, 4, 6, 2};
  std::string line = readings.take(start, f);
  EXPECT_TRUE(line.starts_with("[面板读数] 吞吐：到达 30/秒 → 解码 0/秒 → 上屏 0/秒 ｜ 泵 10/秒（pending 0 帧，来源 kick "
                               "4/timer 6）｜ WM_PAINT 2/秒（无效区域 无）｜ VP 重建 0 次 ｜ 指针：系统箭头 ｜ 形状  ｜"))
      << line;
  EXPECT_TRUE(line.ends_with("｜ 输入环回 还没配上对 ｜ 窗口 可见 ｜ 270 断链 0 次（共 0ms·最长 0ms，此刻完好）｜ 认输 0 / 等队列 "
                             "0 ｜ 丢帧 0 ｜ KEYREQ 0 ｜ 解码重设 0 ｜ 回退帧 0 / 重复 0"))
      << line;
  EXPECT_FALSE(readings.due(start + 2999ms));
  ASSERT_TRUE(readings.due(start + 3000ms));
  f.aus = 60;
  f.ticks = {40, 4, 36, 2};
  f.presenter.render_calls = 9;
  f.presenter.render_us_total = 9000;
  f.presenter.render_us_max = 2500;
  f.loopback_sum_ms = 50;
  f.loopback_count = 2;
  f.loopback_last_ms = 30;
  f.paused_ticks = 7;
  f.chain_broken = true;
  f.sizes = std::pair{std::pair{1920u, 1080u}, std::pair{1280u, 720u}};
  line = readings.take(start + 3000ms, f);
  EXPECT_TRUE(has(line, "吞吐：到达 10/秒 → ")) << line;
  EXPECT_TRUE(has(line, "泵 10/秒（pending 0 帧，来源 kick 0/timer 30）")) << line;
  EXPECT_TRUE(has(line, "VP 重建 0 次 ｜ VP 1920×1080 → 1280×720 ｜")) << line;
  EXPECT_TRUE(has(line, "闸门：放 3/拦 0 每/秒（present_one 均值 1.0ms·峰 2.5ms）")) << line;
  EXPECT_TRUE(has(line, "输入环回 25ms（2 次采样，最近 30ms） ｜ 窗口 不可见（已跳过 7 次） ｜ 270 断链")) << line;
  EXPECT_TRUE(has(line, "此刻等IDR）")) << line;
}

}  // namespace
}  // namespace corvix::viewer
