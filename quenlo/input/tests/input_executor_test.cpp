// The input reader, the executor and the viewer's requests against a
// recording sink: what reaches the desktop, the state handed to the session
// loop and the log lines.
#include "input/input_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "desk_protocol/virtual_keys.h"
#include "input/input_liveness.h"
#include "input/system_actions.h"

namespace quenlo::input {
namespace {

using desk_protocol::InputCommand;
using desk_protocol::InputCommandType;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t t(InputCommandType type) { return static_cast<std::uint8_t>(type); }

Bytes bytes_of(std::initializer_list<InputCommand> commands) {
  Bytes all;
  for (const auto& c : commands) {
    const auto b = desk_protocol::encode_input_command(c);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

class RecordingSink final : public InputSink {
 public:
  std::vector<std::string> events;
  bool refuse = false;
  bool pointer_follows = true;  // false: the pointer stays where it was
  std::pair<std::int32_t, std::int32_t> at{5, 5};
  bool move_to(std::int32_t x, std::int32_t y) override {
    events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    if (pointer_follows) at = {x, y};
    return !refuse;
  }
  bool button(std::uint8_t button, bool down) override {
    events.push_back("button " + std::to_string(button) + (down ? " down" : " up"));
    return !refuse;
  }
  bool key(std::uint32_t keysym, bool down) override {
    char text[32];
    std::snprintf(text, sizeof text, "key 0x%x %s", keysym, down ? "down" : "up");
    events.emplace_back(text);
    return !refuse;
  }
  bool key_at(platform::ScanKey key, bool down) override {
    char text[40];
    std::snprintf(text, sizeof text, "key at 0x%x%s %s", key.scan_code, key.extended ? "e" : "", down ? "down" : "up");
    events.emplace_back(text);
    return !refuse;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override { return at; }
  std::pair<std::int32_t, std::int32_t> desktop_size() override { return {1281, 901}; }
};

// A fresh context: its own state, a 1280 x 900 output at (100, 0) when mapped.
struct Harness {
  RecordingSink sink;
  ViewerRequests requests;
  InputLiveness liveness;
  InjectionState state;
  std::vector<std::string> log;
  std::vector<std::vector<std::string>> started;
  bool mapped = true;
  std::string start_error;
  InputContext context;

  Harness() {
    context.sink = &sink;
    context.requests = &requests;
    context.liveness = &liveness;
    context.state = &state;
    context.map_point = [this](std::uint16_t a, std::uint16_t b) -> std::optional<cap::MappedPoint> {
      if (!mapped) return std::nullopt;
      const auto x = static_cast<std::int32_t>(100 + a * 1279 / 65535);
      const auto y = static_cast<std::int32_t>(b * 899 / 65535);
      return cap::MappedPoint{x, y, x * 65535 / 1379, y * 65535 / 899};
    };
    context.apply_resolution = [](std::uint16_t w, std::uint16_t) {
      return ResolutionAnswer{w == 1920, w == 1920 ? "控制端显式选择分辨率：1920x1080（下次连接开工前兑现）" : "帧里的宽高不合法"};
    };
    context.start_program = [this](const std::vector<std::string>& command) -> zembrik::Status {
      started.push_back(command);
      if (!start_error.empty()) return zembrik::Error{start_error};
      return {};
    };
    context.programs = {"/stand-in/loginctl", "/stand-in/systemctl"};
    context.log = [this](std::string_view line) { log.emplace_back(line); };
    context.pause = [](std::chrono::milliseconds) {};
  }
  void run(std::initializer_list<InputCommand> commands) {
    InputExecutor executor(context, "中继");
    for (const auto& c : commands) executor.execute(c);
  }
  bool logged(std::string_view line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

TEST(InputReader, CutsResynchronisesAndSpotsRefusals) {
  const InputCommand move{t(InputCommandType::mouse_move), 1, 2, 0};
  const Bytes one = bytes_of({move});
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::size_t commands;
    std::optional<std::string> refusal;
    std::size_t left;
  };
  Bytes refusal_late(129, 'x');  // line feed at index 129: not a refusal
  std::copy_n("-ERR", 4, refusal_late.begin());
  refusal_late.push_back('\n');
  refusal_late.insert(refusal_late.end(), one.begin(), one.end());
  Bytes refusal_at_limit(128, 'x');
  std::copy_n("-ERR", 4, refusal_at_limit.begin());
  refusal_at_limit.push_back('\n');
  const std::vector<Case> cases = {
      {"split seven and one", {Bytes(one.begin(), one.begin() + 7), Bytes(one.begin() + 7, one.end())}, 1, {}, 0},
      {"garbage before the sync byte", {Bytes{1, 2, 3}, one}, 1, {}, 0},
      {"twenty bytes without sync", {Bytes(20, 0x11)}, 0, {}, 0},
      {"two at once and a half", {bytes_of({move, move}), Bytes{0xA5, 1, 0}}, 2, {}, 3},
      {"refusal", {Bytes{'-', 'E', 'R', 'R', ' ', 'p', 'u', 'b', ' ', 'b', 'u', 's', 'y', '\r', '\n'}}, 0,
       "-ERR pub busy", 0},
      {"refusal split", {Bytes{'-', 'E', 'R'}, Bytes{'R', '\n'}}, 0, "-ERR", 0},
      {"line feed at index 128", {refusal_at_limit}, 0, std::string("-ERR") + std::string(124, 'x'), 0},
      {"line feed at index 129", {refusal_late}, 1, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputCommandReader reader;
    std::size_t commands = 0;
    std::optional<std::string> refusal;
    for (const auto& read : c.reads) {
      auto fed = reader.feed(read);
      commands += fed.commands.size();
      if (fed.refusal) refusal = fed.refusal;
    }
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(refusal, c.refusal);
    if (!refusal) {
      EXPECT_EQ(reader.buffered(), c.left);
    }
  }
}

TEST(InputReader, OnlyWhatALaterCommandMakesStaleIsDropped) {
  const auto c = [](InputCommandType type, std::uint16_t a, std::uint16_t b = 0) { return InputCommand{t(type), a, b, 0}; };
  const auto move = [&](std::uint16_t x) { return c(InputCommandType::mouse_move, x, x); };
  const InputCommand press = c(InputCommandType::left_button, 1);
  const InputCommand key = c(InputCommandType::key, 0x41, 1);
  const InputCommand no_key = c(InputCommandType::key, 0xFF, 1);  // no table names it
  const InputCommand wheel = c(InputCommandType::wheel, 120);
  const InputCommand still_wheel = c(InputCommandType::wheel, 0);
  const InputCommand keyframe = c(InputCommandType::keyframe_request, 0);
  const InputCommand super_d = c(InputCommandType::system_action, 1);
  const InputCommand lock = c(InputCommandType::system_action, 2);
  const InputCommand poweroff = c(InputCommandType::system_action, 3);
  const InputCommand unknown = InputCommand{13, 0, 0, 0};
  const InputCommand other_unknown = InputCommand{200, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<InputCommand> in;
    std::vector<InputCommand> out;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"a run of moves keeps its last", {move(1), move(2), move(3)}, {move(3)}},
      {"the move before a click or a key stays",
       {move(1), move(2), press, move(3), move(4), key, move(5)},
       {move(2), press, move(4), key, move(5)}},
      {"a turning wheel and Super+D keep the move before them",
       {move(1), wheel, move(2), super_d, move(3)}, {move(1), wheel, move(2), super_d, move(3)}},
      {"what leaves the desktop alone does not",
       {move(1), still_wheel, move(2), keyframe, move(3), unknown, move(4), no_key, move(5), lock, move(6)},
       {still_wheel, keyframe, unknown, no_key, lock, move(6)}},
      {"each request's last stays; an ignored one replaces nothing",
       {c(InputCommandType::cursor_mode, 1), c(InputCommandType::quality_preset, 2), c(InputCommandType::cursor_mode, 0),
        c(InputCommandType::quality_preset, 9), c(InputCommandType::quality_preset, 0),
        c(InputCommandType::display_area, 1920, 1080), c(InputCommandType::display_area, 0, 5),
        c(InputCommandType::codec_request, 1), keyframe, c(InputCommandType::codec_request, 0), keyframe,
        c(InputCommandType::set_resolution, 800, 600), c(InputCommandType::set_resolution, 0, 0)},
       {c(InputCommandType::quality_preset, 2), c(InputCommandType::cursor_mode, 0),
        c(InputCommandType::quality_preset, 0), c(InputCommandType::display_area, 1920, 1080),
        c(InputCommandType::display_area, 0, 5), c(InputCommandType::codec_request, 0), keyframe,
        c(InputCommandType::set_resolution, 0, 0)}},
      {"a repeated system action or unknown type keeps its first",
       {lock, unknown, lock, other_unknown, unknown, poweroff, super_d, super_d},
       {lock, unknown, other_unknown, poweroff, super_d}},
      {"no moves: all stay in order", {press, key, wheel, keyframe}, {press, key, wheel, keyframe}},
  };
  for (auto each : cases) {
    SCOPED_TRACE(each.name);
    drop_stale_commands(each.in);
    EXPECT_EQ(each.in, each.out);
  }
}

TEST(InputExecutor, PointerAndKeyboardCommandsReachTheDesktop) {
  struct Case {
    const char* name;
    bool mapped;
    std::vector<InputCommand> commands;
    std::vector<std::string> events;
    std::string last_log;
  };
  const InputCommand move_mid{t(InputCommandType::mouse_move), 32768, 65535, 0};
  const std::vector<Case> cases = {
      {"mapped move", true, {move_mid}, {"move 739,899"}, "输入#1：鼠标移动到 (32768,65535) → 桌面 (739,899)"},
      {"move without mapping spans the desktop", false, {move_mid}, {"move 640,900"},
       "输入#1：鼠标移动到 (32768,65535) → 桌面 (32768,65535)（映射未就绪，按整屏归一化）"},
      {"left button at its own position", true, {{t(InputCommandType::left_button), 1, 0, 65535}},
       {"move 100,899", "button 1 down"}, "输入#1：左键 按下（帧内坐标 100,899）（此刻系统光标 (100,899)）"},
      {"left button goes back to the last move", true, {move_mid, {t(InputCommandType::left_button), 0, 0, 0}},
       {"move 739,899", "move 739,899", "button 1 up"}, "输入#2：左键 抬起（上次移动 739,899）（此刻系统光标 (739,899)）"},
      {"right button with nowhere to go", false, {{t(InputCommandType::right_button), 1, 0, 0}}, {"button 3 down"},
       "输入#1：右键 按下（无落点 -1,-1）（此刻系统光标 (5,5)）"},
      {"enter down and up", true, {{t(InputCommandType::key), 0x0D, 1, 0}, {t(InputCommandType::key), 0x0D, 0, 0}},
       {"key 0xff0d down", "key 0xff0d up"}, "输入#2：按键 vk=0x0d 抬起"},
      {"a punctuation key goes by its position", true, {{t(InputCommandType::key), 0xDE, 1, 0}, {t(InputCommandType::key), 0xA5, 0, 0}},
       {"key at 0x28 down", "key at 0x38e up"}, "输入#2：按键 vk=0xa5 抬起"},
      {"a key without a keysym fails", true, {{t(InputCommandType::key), 0xFF, 1, 0}}, {},
       "输入#1：按键 vk=0xff 按下 → **SendInput 返回 0**（可能被 UIPI 挡，或不在可输入桌面）"},
      {"wheel back one step", true, {{t(InputCommandType::wheel), 0xFF88, 0, 0}}, {"button 5 down", "button 5 up"},
       "输入#1：滚轮 -120"},
      {"wheel halves add up", true, {{t(InputCommandType::wheel), 60, 0, 0}, {t(InputCommandType::wheel), 60, 0, 0}},
       {"button 4 down", "button 4 up"}, "输入#2：滚轮 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.mapped = c.mapped;
    InputExecutor executor(h.context, "中继");
    for (const auto& command : c.commands) executor.execute(command);
    EXPECT_EQ(h.sink.events, c.events);
    ASSERT_FALSE(h.log.empty());
    const auto last = std::find_if(h.log.rbegin(), h.log.rend(), [](const std::string& l) { return l.starts_with("输入#"); });
    ASSERT_NE(last, h.log.rend());
    EXPECT_EQ(*last, c.last_log);
    EXPECT_EQ(h.requests.pointer_command_count.load(), c.commands.size());
    EXPECT_TRUE(h.liveness.first_pointer_command_seen());
  }
}

TEST(InputExecutor, FirstMappedMovesCheckWhereThePointerLanded) {
  Harness h;
  h.run({{t(InputCommandType::mouse_move), 0, 0, 0}});
  EXPECT_TRUE(h.logged("  鼠标映射自检：(0,0) → 桌面 (100,0)，系统回读 (100,0) → 一致"));
  h.sink.pointer_follows = false;
  h.sink.at = {5, 5};
  h.run({{t(InputCommandType::mouse_move), 0, 0, 0}, {t(InputCommandType::mouse_move), 0, 0, 0}});
  EXPECT_EQ(h.log.back(),
            "  !! 鼠标映射自检：要 (100,0)，系统回读 (5,5)，差 95 像素 —— 画面矩形或缩放系数不对（看上面那行「坐标映射」）");
  const auto checks = std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) { return l.find("鼠标映射自检") != std::string::npos; });
  h.run({{t(InputCommandType::mouse_move), 0, 0, 0}});
  EXPECT_EQ(std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) { return l.find("鼠标映射自检") != std::string::npos; }),
            checks);  // only the first three moves are checked
  h.state.mapped_move_count = 127;
  h.run({{t(InputCommandType::mouse_move), 0, 0, 0}});
  EXPECT_EQ(h.log.back(),
            "  !! 鼠标抽样回读（第 128 次移动）：要 (100,0)，系统 (5,5)，差 95 像素 —— 自检之后才出现的偏差：查多屏插拔 / DPI 变化 / 虚拟桌面边界");
}

TEST(InputExecutor, LogLinesThinOutByCommandNumber) {
  struct Case {
    std::uint64_t before;
    InputCommandType type;
    bool logged;
  };
  for (const Case& c : {Case{31, InputCommandType::key, true}, Case{32, InputCommandType::key, false},
                        Case{231, InputCommandType::key, true}, Case{232, InputCommandType::key, false},
                        Case{7, InputCommandType::mouse_move, true}, Case{8, InputCommandType::mouse_move, false},
                        Case{431, InputCommandType::right_button, true}}) {
    SCOPED_TRACE(c.before);
    Harness h;
    h.requests.pointer_command_count = c.before;
    h.run({{t(c.type), 0x41, 1, 0}});
    const bool any = std::any_of(h.log.begin(), h.log.end(), [](const std::string& l) { return l.starts_with("输入#"); });
    EXPECT_EQ(any, c.logged);
  }
}

TEST(InputExecutor, UnknownTypesAreThinnedAndChangeNothing) {
  Harness h;
  h.run({{13, 0, 0, 0}, {13, 0, 0, 0}, {14, 0, 0, 0}, {13, 0, 0, 0}, {0, 0, 0, 0}});
  const auto count = std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) { return l.starts_with("忽略未知命令"); });
  EXPECT_EQ(count, 4);
  EXPECT_EQ(h.log.front(),
            "忽略未知命令 type=13（可能是新版控制端的报文 —— 本被控端是 build 415，行为不受影响；频繁出现说明对端比你新很多，建议换包）");
  EXPECT_EQ(h.requests.pointer_command_count.load(), 0u);
  EXPECT_TRUE(h.sink.events.empty());
}

TEST(ViewerRequests, QualityPresetsUnderTheCap) {
  Harness h;
  h.requests.quality_cap = 2;
  h.run({{t(InputCommandType::quality_preset), 3, 0, 0}});
  EXPECT_EQ(h.requests.quality_preset.load(), 2u);
  EXPECT_EQ(h.requests.quality_preset_pending.load(), 2u);
  EXPECT_TRUE(h.requests.quality_capped.load());
  EXPECT_EQ(h.log.back(), "控制端画质档位：默认 → 均衡");
  h.requests.quality_preset_pending = 0;
  h.run({{t(InputCommandType::quality_preset), 2, 0, 0}});
  EXPECT_FALSE(h.requests.quality_capped.load());
  EXPECT_EQ(h.requests.quality_preset_pending.load(), 0u);
  h.run({{t(InputCommandType::quality_preset), 4, 0, 0}});
  EXPECT_EQ(h.requests.quality_preset.load(), 4u);
  EXPECT_EQ(h.log.back(), "控制端画质档位：均衡 → 文件优先");
  for (const std::uint16_t bad : std::initializer_list<std::uint16_t>{0, 5}) {
    h.run({{t(InputCommandType::quality_preset), bad, 0, 0}});
    EXPECT_EQ(h.log.back(), "忽略不认识的画质档位 " + std::to_string(bad));
  }
  EXPECT_EQ(h.requests.quality_preset.load(), 4u);
}

TEST(ViewerRequests, AreaCursorKeyframeResolutionAndCodec) {
  Harness h;
  h.run({{t(InputCommandType::display_area), 1920, 1080, 0}});
  EXPECT_EQ(h.requests.display_area.load(), 125830200u);
  EXPECT_EQ(h.requests.display_area_pending.load(), 125830200u);
  EXPECT_EQ(h.log.back(), "控制端显示区：首次 → 1920×1080");
  const auto lines = h.log.size();
  h.run({{t(InputCommandType::display_area), 1920, 1080, 0}, {t(InputCommandType::display_area), 0, 1080, 0},
         {t(InputCommandType::cursor_mode), 0, 0, 0}});
  EXPECT_EQ(h.log.size(), lines);  // the same area, a zero side, the same cursor mode
  h.run({{t(InputCommandType::display_area), 1280, 720, 0}});
  EXPECT_EQ(h.log.back(), "控制端显示区：1920×1080 → 1280×720");

  h.run({{t(InputCommandType::cursor_mode), 7, 0, 0}});
  EXPECT_EQ(h.requests.cursor_mode.load(), 1);
  EXPECT_EQ(h.log.back(), "控制端能力声明：由控制端自己画光标 → 被控端帧内不再合成");

  for (int i = 0; i < 5; ++i) h.run({{t(InputCommandType::keyframe_request), 0, 0, 0}});
  EXPECT_TRUE(h.requests.keyframe_requested.load());
  EXPECT_EQ(h.requests.keyframe_request_count.load(), 5u);
  EXPECT_EQ(std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) { return l.starts_with("控制端要关键帧"); }), 3);

  h.run({{t(InputCommandType::set_resolution), 1920, 1080, 0}, {t(InputCommandType::set_resolution), 7, 0, 0}});
  EXPECT_EQ(h.log[h.log.size() - 2], "控制端显式选择分辨率：1920x1080（下次连接开工前兑现）");
  EXPECT_EQ(h.log.back(), "显式分辨率选择未生效：帧里的宽高不合法");

  ::unsetenv("PROTO_NO_HEVC");
  h.run({{t(InputCommandType::codec_request), 1, 0, 0}});
  EXPECT_TRUE(h.requests.prefer_hevc.load());
  EXPECT_TRUE(h.requests.codec_changed.exchange(false));
  EXPECT_EQ(h.log.back(), "控制端 codec 请求：HEVC（4K H.265）");
  ::setenv("PROTO_NO_HEVC", "", 1);
  h.run({{t(InputCommandType::codec_request), 1, 0, 0}});
  EXPECT_FALSE(h.requests.prefer_hevc.load());
  EXPECT_TRUE(h.requests.codec_changed.exchange(false));
  h.run({{t(InputCommandType::codec_request), 1, 0, 0}, {t(InputCommandType::codec_request), 0, 0, 0}});
  EXPECT_FALSE(h.requests.codec_changed.load());
  EXPECT_EQ(h.log.back(), "控制端 codec 请求：H.264");
  ::unsetenv("PROTO_NO_HEVC");
  EXPECT_EQ(h.requests.pointer_command_count.load(), 0u);
}

TEST(ViewerRequests, SystemActions) {
  struct Case {
    std::uint16_t action;
    std::vector<std::string> command;
    std::string done;
    std::string failed;
  };
  for (const Case& c : {Case{2, {"/stand-in/loginctl", "lock-session"}, "控制端请求：锁定桌面", "锁定桌面失败：boom"},
                        Case{3, {"/stand-in/systemctl", "poweroff"}, "控制端请求：关机（0 秒后执行）", "关机失败：boom"},
                        Case{4, {"/stand-in/systemctl", "reboot"}, "控制端请求：重启（0 秒后执行）", "重启失败：boom"}}) {
    SCOPED_TRACE(c.action);
    Harness h;
    h.run({{t(InputCommandType::system_action), c.action, 0, 0}});
    ASSERT_EQ(h.started.size(), 1u);
    EXPECT_EQ(h.started[0], c.command);
    EXPECT_EQ(h.log.back(), c.done);
    h.start_error = "boom";
    h.run({{t(InputCommandType::system_action), c.action, 0, 0}});
    EXPECT_EQ(h.log.back(), c.failed);
  }
  Harness h;
  h.run({{t(InputCommandType::system_action), 1, 0, 0}, {t(InputCommandType::system_action), 5, 0, 0}});
  EXPECT_EQ(h.sink.events, (std::vector<std::string>{"key 0xffeb down", "key 0x64 down", "key 0x64 up", "key 0xffeb up"}));
  EXPECT_EQ(h.log[0], "控制端请求：显示桌面（Win+D）");
  EXPECT_EQ(h.log[1], "未知系统动作 a=5（只认 1..4），已忽略");
  EXPECT_TRUE(h.started.empty());
  EXPECT_EQ(h.requests.pointer_command_count.load(), 0u);
}

TEST(SystemActionPrograms, OnlyAbsoluteOverridesCount) {
  ::setenv("ZEMBRIK_LOGINCTL", "loginctl", 1);  // would go through the search path
  ::setenv("ZEMBRIK_SYSTEMCTL", "/opt/stand-in/systemctl", 1);
  const auto programs = SystemActionPrograms::from_environment();
  EXPECT_EQ(programs.loginctl, "/usr/bin/loginctl");
  EXPECT_EQ(programs.systemctl, "/opt/stand-in/systemctl");
  ::unsetenv("ZEMBRIK_LOGINCTL");
  ::unsetenv("ZEMBRIK_SYSTEMCTL");
}

TEST(InputLiveness, SecondsSinceBytesAndPointerActivity) {
  InputLiveness liveness;
  ViewerRequests requests;
  const auto t0 = InputLiveness::Clock::now();
  EXPECT_EQ(liveness.input_last_seen(t0), 0u);
  liveness.note_input_seen(t0);
  EXPECT_EQ(liveness.input_last_seen(t0 + std::chrono::milliseconds(3500)), 3u);
  liveness.note_pointer_command(t0);
  EXPECT_FALSE(liveness.last_pointer_input(t0 + std::chrono::milliseconds(1999)));
  EXPECT_TRUE(liveness.last_pointer_input(t0 + std::chrono::seconds(2)));
  requests.input_closed = true;
  liveness.reset(requests);
  EXPECT_FALSE(requests.input_closed.load());
  EXPECT_EQ(liveness.input_last_seen(t0 + std::chrono::seconds(5)), 0u);
  EXPECT_TRUE(liveness.last_pointer_input(t0 + std::chrono::seconds(5)));
  EXPECT_TRUE(liveness.first_pointer_command_seen());
}

TEST(InputLiveness, BuildNumberAndQualityCap) {
  for (const auto& [text, number] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"1.0.415", 415}, {"1.0.+7", 7}, {"1.0.x", 0}, {"1.0.", 0}, {"1.0.4294967296", 0}, {"99", 99}})
    EXPECT_EQ(build_number_of(text), number) << text;
  EXPECT_EQ(build_number(), 415u);
  ViewerRequests requests;
  for (const auto& [cap, stored] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}, {0, 0}, {4, 4}, {5, 0}}) {
    set_session_quality_cap(cap, requests);
    EXPECT_EQ(requests.quality_cap.load(), stored) << cap;
  }
}

TEST(KeyTable, VirtualKeysAsKeysyms) {
  for (const auto& [vk, keysym] : std::vector<std::pair<std::uint16_t, std::uint32_t>>{
           {0x41, 0x61}, {0x5A, 0x7A}, {0x30, 0x30}, {0x0D, 0xFF0D}, {0x25, 0xFF51}, {0x70, 0xFFBE}, {0x87, 0xFFD5},
           {0x60, 0xFFB0}, {0x5B, 0xFFEB}, {0xA1, 0xFFE2}, {0xBA, 0x3B}, {0x2E, 0xFFFF}})
    EXPECT_EQ(desk_protocol::keysym_of_virtual_key(vk), keysym) << vk;
  for (const std::uint16_t none : std::initializer_list<std::uint16_t>{0x00, 0x07, 0xFF, 0x1234})
    EXPECT_FALSE(desk_protocol::keysym_of_virtual_key(none)) << none;
}

}  // namespace
}  // namespace quenlo::input
