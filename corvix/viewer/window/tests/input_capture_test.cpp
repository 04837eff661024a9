#include "window/input_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "base/log.h"

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;

class InputCaptureTest : public ::testing::Test {
 protected:
  InputCaptureTest() { capture.set_picture_rect({100, 0, 800, 600}); }
  ~InputCaptureTest() override { zembrik::log::set_sink({}); }

  // Everything queued so far, waiting up to `limit` for at least `count`.
  std::vector<InputCommand> sent(std::size_t count = 0, std::chrono::milliseconds limit = 0ms) {
    const auto until = Clock::now() + limit;
    while (commands.size() < count && Clock::now() < until)
      if (auto command = queue->pop_for(50ms)) commands.push_back(*command);
    while (auto command = queue->pop_for(0ms)) commands.push_back(*command);
    return commands;
  }
  void capture_log() {
    zembrik::log::set_sink([this](zembrik::log::Level, std::string_view, std::string_view line) {
      lines.emplace_back(line);
    });
  }

  std::shared_ptr<InputQueue> queue = std::make_shared<InputQueue>();
  std::shared_ptr<ViewerStats> stats = std::make_shared<ViewerStats>();
  std::shared_ptr<std::atomic<std::uint16_t>> preset = std::make_shared<std::atomic<std::uint16_t>>(2);
  Notices notices;
  InputCapture capture{queue, stats, preset, notices};
  std::vector<InputCommand> commands;
  std::vector<std::string> lines;
};

InputCommand key(std::uint16_t vk, bool down) { return input_command(InputType::key, vk, static_cast<std::uint16_t>(down), 0); }

TEST_F(InputCaptureTest, MovesOverTheBarsLandOnThePictureEdge) {
  const auto now = Clock::now();
  capture.pointer_move(20, 300, now);   // left bar
  capture.pointer_move(500, 700, now);  // below the picture
  capture.set_picture_rect({});
  capture.pointer_move(500, 300, now);  // no picture yet: nothing
  EXPECT_EQ(sent(), (std::vector<InputCommand>{input_command(InputType::mouse_move, 0, 32768, 0), input_command(InputType::mouse_move, 32768, 65535, 0)}));
}

TEST_F(InputCaptureTest, QualityHotkeyReplacesTheDigitAndKeepsTheModifiers) {
  const KeyContext none;
  KeyContext ctrl_alt;
  ctrl_alt.ctrl = ctrl_alt.alt = true;
  KeyContext ctrl;
  ctrl.ctrl = true;
  EXPECT_EQ(capture.key_down(0x11, none), KeyDown::forwarded);
  EXPECT_EQ(capture.key_down(0x12, ctrl), KeyDown::forwarded);
  EXPECT_EQ(capture.key_down(0x32, ctrl_alt), KeyDown::quality_hotkey);
  capture.key_up(0x32);
  capture.key_up(0x12);
  capture.key_up(0x11);
  // The digit went down as the hotkey, not to the agent: its release stays here too.
  EXPECT_EQ(sent(), (std::vector<InputCommand>{key(0x11, true), key(0x12, true), input_command(InputType::quality_preset, 2, 0, 0),
                                               key(0x12, false), key(0x11, false)}));
  EXPECT_EQ(preset->load(), 2);
  ASSERT_EQ(notices.lines().size(), 1u);
  EXPECT_EQ(notices.lines().back(), "画质档位：均衡 → 均衡（Ctrl+Alt+1 流畅 / 2 均衡 / 3 清晰）");
  capture.key_down(0x33, ctrl_alt);
  EXPECT_EQ(preset->load(), 3);
  EXPECT_EQ(notices.lines().back(), "画质档位：均衡 → 清晰优先（Ctrl+Alt+1 流畅 / 2 均衡 / 3 清晰）");
}

TEST_F(InputCaptureTest, OutOfRangePresetIsSentAsBalanced) {
  capture_log();
  capture.apply_quality_hotkey(7);
  EXPECT_EQ(sent(), (std::vector<InputCommand>{input_command(InputType::quality_preset, 2, 0, 0)}));
  EXPECT_EQ(lines.back(), "[画质] 档位 均衡 → 未知档位（已下发 T_QUALITY）");
}

TEST_F(InputCaptureTest, F12IsReservedAndNeverHeld) {
  EXPECT_EQ(capture.key_down(0x7B, {}), KeyDown::reserved);
  capture.key_up(0x7B);
  EXPECT_TRUE(capture.held_keys().empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(InputCaptureTest, FocusLossReleasesHeldKeysInPressOrder) {
  capture.key_down(0x41, {});
  capture.key_down(0x42, {});
  capture.key_down(0x41, {});  // auto-repeat is forwarded, held once
  capture.focus_lost();
  capture.focus_lost();
  EXPECT_EQ(sent(), (std::vector<InputCommand>{key(0x41, true), key(0x42, true), key(0x41, true), key(0x41, false),
                                               key(0x42, false)}));
  EXPECT_TRUE(capture.held_keys().empty());
}

// Every press that went to the agent goes up again, and no release goes
// without its press: at focus loss, and once the local server no longer holds
// a key or button whose release went to another window.
TEST_F(InputCaptureTest, ReleasesOnlyWhatWentDownAndAllOfIt) {
  KeyContext a_key;
  a_key.keycode = 38;
  KeyContext b_key;
  b_key.keycode = 56;
  capture.key_up(0x41);  // never pressed here
  capture.key_down(0x41, a_key);
  capture.key_down(0x42, b_key);
  capture.button(MouseButton::right, false, 500, 300, Clock::now(), std::nullopt);  // never pressed here
  capture.button(MouseButton::left, true, 500, 300, Clock::now(), std::nullopt);
  EXPECT_TRUE(capture.holds_input());
  // The local server still holds A and the left button, no longer B.
  LocalHeld local;
  local.keys.set(38);
  local.left = true;
  capture.release_gone(local, Clock::now());
  EXPECT_EQ(capture.held_keys(), std::vector<std::uint16_t>{0x41});
  capture.focus_lost();
  EXPECT_FALSE(capture.holds_input());
  capture.key_up(0x41);  // its release came back after the focus
  capture.button(MouseButton::left, false, 500, 300, Clock::now(), std::nullopt);
  const auto all = sent(9, 3s);  // three moves, four keys, the press and the release
  std::vector<InputCommand> keys_and_buttons;
  for (const InputCommand& c : all)
    if (c.type != static_cast<std::uint8_t>(InputType::mouse_move)) keys_and_buttons.push_back(c);
  EXPECT_EQ(keys_and_buttons, (std::vector<InputCommand>{key(0x41, true), key(0x42, true), key(0x42, false),
                                                         key(0x41, false),
                                                         input_command(InputType::left_button, 1, 32768, 32768),
                                                         input_command(InputType::left_button, 0, 0, 0)}));
  EXPECT_EQ(stats->btnUp.load(), 1u);
}

TEST_F(InputCaptureTest, EscapeInFullscreen) {
  capture_log();
  struct Case {
    const char* name;
    bool fullscreen;
    bool has_parent;
    KeyDown outcome;
    bool sent_down;
  };
  for (const Case& c : {Case{"embedded fullscreen", true, true, KeyDown::exit_fullscreen, false},
                        Case{"top-level fullscreen", true, false, KeyDown::forwarded, true},
                        Case{"windowed", false, true, KeyDown::forwarded, true}}) {
    SCOPED_TRACE(c.name);
    commands.clear();
    lines.clear();
    KeyContext context;
    context.main_fullscreen = c.fullscreen;
    context.has_parent = c.has_parent;
    EXPECT_EQ(capture.key_down(0x1B, context), c.outcome);
    capture.key_up(0x1B);
    // The release goes only where the press went.
    std::vector<InputCommand> expected;
    if (c.sent_down) expected = {key(0x1B, true), key(0x1B, false)};
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(!lines.empty() && lines[0] == "[desk] 全屏 Esc：没有父窗口可通知（顶层形态）→ 照旧发给远端",
              c.fullscreen && !c.has_parent);
  }
}

TEST_F(InputCaptureTest, WheelAndPhoneActions) {
  capture_log();
  capture.wheel(120);
  capture.wheel(-240);
  EXPECT_FALSE(capture.phone_action(6));  // type 10 would be set_resolution
  EXPECT_FALSE(capture.phone_action(7));
  EXPECT_FALSE(capture.phone_action(0));
  EXPECT_EQ(sent(), (std::vector<InputCommand>{input_command(InputType::wheel, 120, 0, 0),
                                               input_command(InputType::wheel, static_cast<std::uint16_t>(-240), 0, 0)}));
  EXPECT_EQ(lines.at(0), "[desk] 被控端没有安卓全局动作，不发送：6");
  EXPECT_EQ(lines.at(1), "[desk] 忽略未知的安卓全局动作号：7");
}

TEST_F(InputCaptureTest, FastClickMovesAtOncePressesAfter40MsReleasesAfter55Ms) {
  const auto start = Clock::now();
  capture.button(MouseButton::left, true, 500, 300, start, std::nullopt);
  capture.button(MouseButton::left, false, 500, 300, start, std::nullopt);
  EXPECT_EQ(sent(), (std::vector<InputCommand>{input_command(InputType::mouse_move, 32768, 32768, 0), input_command(InputType::mouse_move, 32768, 32768, 0)}));
  // The press and the release come from their own threads, never early.
  std::vector<std::pair<InputCommand, Clock::duration>> late;
  const auto until = start + 3s;
  while (late.size() < 2 && Clock::now() < until)
    if (auto command = queue->pop_for(50ms)) late.emplace_back(*command, Clock::now() - start);
  ASSERT_EQ(late.size(), 2u);
  for (const auto& [command, at] : late) {
    const bool press = command.a == 1;
    EXPECT_EQ(command, (input_command(InputType::left_button, static_cast<std::uint16_t>(press), 32768, 32768)));
    EXPECT_GE(at, press ? 40ms : 45ms);
  }
  EXPECT_EQ(late[0].first.a, 1u);  // the press first
  EXPECT_EQ(late[1].first.a, 0u);
  const auto counted = Clock::now() + 3s;
  while (stats->btnDown.load() == 0 && Clock::now() < counted) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(stats->btnDown.load(), 1u);
  EXPECT_EQ(stats->btnUp.load(), 1u);
}

// Both senders wake while the queue is full and wait for a slot: the release
// still goes only after its press, click after click.
TEST_F(InputCaptureTest, ReleaseNeverOvertakesItsPressWhileTheQueueIsFull) {
  for (int click = 0; click < 5; ++click) {
    while (queue->try_push(input_command(InputType::wheel, 120, 0, 0))) {
    }
    capture.button(MouseButton::left, true, 500, 300, Clock::now(), std::nullopt);
    capture.button(MouseButton::left, false, 500, 300, Clock::now(), std::nullopt);
    // Both senders are past their delays and waiting by then; the order holds however long this takes.
    std::this_thread::sleep_for(100ms);
    std::vector<std::uint16_t> buttons;
    const auto until = Clock::now() + 5s;
    while (buttons.size() < 2 && Clock::now() < until)
      if (auto command = queue->pop_for(50ms); command && command->type == static_cast<std::uint8_t>(InputType::left_button))
        buttons.push_back(command->a);
    EXPECT_EQ(buttons, (std::vector<std::uint16_t>{1, 0})) << "click " << click;
    while (queue->pop_for(1ms)) {
    }
  }
}

TEST(ReleaseDelay, KeepsTheReleaseBehindItsPress) {
  const auto start = Clock::now();
  struct Case {
    std::optional<Clock::time_point> press_due;
    Clock::time_point now;
    std::chrono::milliseconds delay;
  };
  for (const Case& c : {Case{std::nullopt, start, 45ms}, Case{start + 40ms, start + 10ms, 45ms},
                        Case{start + 40ms, start + 42ms, 43ms}, Case{start + 40ms, start + 44ms, 41ms},
                        Case{start + 40ms, start + 45ms, 40ms}, Case{start + 40ms, start + 2s, 40ms}})
    EXPECT_EQ(release_delay(c.press_due, c.now), c.delay);
}

TEST_F(InputCaptureTest, PressInTheBarsSendsNoMoveAndNoPosition) {
  capture_log();
  capture.button(MouseButton::right, true, 20, 300, Clock::now(), std::nullopt);
  EXPECT_EQ(sent(1, 3000ms), (std::vector<InputCommand>{input_command(InputType::right_button, 1, 0, 0)}));
  EXPECT_FALSE(capture.last_press().inside);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "鼠标键在画面外（客户区 20,300 / fit 800×600）→ 没补发 move，这次的菜单会开在上一次的坐标");
  EXPECT_EQ(lines[1], "右键 按下：**没补发 move**（点在画面外或还没补过）→ 这次的菜单会开在上一次的坐标");
}

TEST_F(InputCaptureTest, PressLogNamesTheSentPositionAndTheRemoteCursor) {
  capture_log();
  capture.button(MouseButton::left, true, 100, 0, Clock::now(), std::nullopt);
  capture.button(MouseButton::left, false, 100, 0, Clock::now(), std::pair<std::uint16_t, std::uint16_t>{5, 6});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "左键 按下：发出 (0, 0) ／ 远端光标 无回传");
  EXPECT_EQ(lines[1], "左键 抬起：发出 (0, 0) ／ 远端光标 (5, 6)");
}

TEST_F(InputCaptureTest, LoopbackMatchesTheOldestNearPositionAndForgetsOlderOnes) {
  const auto start = Clock::now();
  capture.pointer_move(100, 0, start);           // (0, 0)
  capture.pointer_move(500, 300, start + 10ms);  // (32768, 32768)
  capture.pointer_move(900, 600, start + 20ms);  // (65535, 65535)
  capture.match_loopback(32500, 33000, start + 50ms);
  EXPECT_EQ(capture.loopback_last_ms(), 40u);
  capture.match_loopback(0, 0, start + 60ms);  // forgotten with the match
  EXPECT_EQ(capture.loopback_count(), 1u);
  capture.match_loopback(65000, 65535, start + 80ms);
  EXPECT_EQ(capture.loopback_count(), 2u);
  EXPECT_EQ(capture.loopback_average_ms(), 50u);
}

TEST_F(InputCaptureTest, NoLoopbackWithoutReports) {
  capture.pointer_move(500, 300, Clock::now());
  EXPECT_EQ(capture.loopback_average_ms(), std::nullopt);
  EXPECT_EQ(capture.loopback_sum_ms(), 0u);
}

TEST(InputCommandBytes, SyncTypeThenLittleEndianValues) {
  EXPECT_EQ(desk_protocol::encode_input_command(input_command(InputType::left_button, 1, 0x1234, 0xFFFF)),
            (std::array<std::uint8_t, 8>{0xA5, 0x02, 0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF}));
  EXPECT_EQ(desk_protocol::encode_input_command(input_command(InputType::keyframe_request, 0, 0, 0)), (std::array<std::uint8_t, 8>{0xA5, 0x07, 0, 0, 0, 0, 0, 0}));
}

TEST(InputQueueLimits, TrySendDropsWhenFullOrClosed) {
  InputQueue queue;
  for (std::size_t i = 0; i < InputQueue::kCapacity; ++i) ASSERT_TRUE(queue.try_push({}));
  EXPECT_FALSE(queue.try_push({}));
  EXPECT_FALSE(queue.push_for({}, 20ms));
  queue.close();
  EXPECT_FALSE(queue.try_push({}));
}

// The listener hears the first push into an empty queue and the close; one
// take then has everything, oldest first, and frees room for the senders.
TEST(InputQueueLimits, ListenerHearsTheFirstPushAndTheCloseTakeHasAll) {
  InputQueue queue;
  std::atomic<int> told{0};
  queue.set_listener([&] { ++told; });
  ASSERT_TRUE(queue.try_push(input_command(InputType::key, 1, 1, 0)));
  ASSERT_TRUE(queue.push_for(input_command(InputType::key, 2, 1, 0), 20ms));
  EXPECT_EQ(told.load(), 1);
  auto taken = queue.take_all();
  EXPECT_EQ(taken.commands, (std::deque<InputCommand>{input_command(InputType::key, 1, 1, 0),
                                                      input_command(InputType::key, 2, 1, 0)}));
  EXPECT_FALSE(taken.closed);
  for (std::size_t i = 0; i < InputQueue::kCapacity; ++i) ASSERT_TRUE(queue.try_push({}));
  EXPECT_EQ(told.load(), 2);
  EXPECT_FALSE(queue.push_for(input_command(InputType::key, 3, 1, 0), 1ms));
  EXPECT_EQ(queue.take_all().commands.size(), InputQueue::kCapacity);
  EXPECT_TRUE(queue.push_for(input_command(InputType::key, 3, 1, 0), 1ms)) << "a take frees room";
  queue.close();
  EXPECT_EQ(told.load(), 4);
  taken = queue.take_all();
  EXPECT_EQ(taken.commands, (std::deque<InputCommand>{input_command(InputType::key, 3, 1, 0)}));
  EXPECT_TRUE(taken.closed);
  queue.set_listener(nullptr);
  ASSERT_FALSE(queue.try_push({}));
  EXPECT_EQ(told.load(), 4);
}

}  // namespace
}  // namespace corvix::viewer
