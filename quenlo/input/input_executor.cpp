#include "input/input_executor.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/unicode_text.h"
#include "desk_protocol/virtual_keys.h"
#include "input/viewer_request_handlers.h"

namespace quenlo::input {

namespace {

using desk_protocol::InputCommand;
using desk_protocol::InputCommandType;
using namespace std::chrono_literals;

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;
constexpr int kWheelStep = 120;

std::string point(std::int32_t x, std::int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::int32_t distance(const cap::MappedPoint& target, std::pair<std::int32_t, std::int32_t> at) {
  return std::max(std::abs(at.first - target.desktop_x), std::abs(at.second - target.desktop_y));
}

// Buttons and keys: the first 32 commands, then every 200th; moves and the
// wheel: the first 8.
bool logged(InputCommandType type, std::uint64_t n) {
  if (type == InputCommandType::mouse_move || type == InputCommandType::wheel) return n <= 8;
  return n <= 32 || n % 200 == 32;
}

}  // namespace

InputCommandReader::Fed InputCommandReader::feed(std::span<const std::uint8_t> bytes) {
  Fed fed;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  const auto line_end = std::find(buffer_.begin(), buffer_.end(), '\n');
  if (line_end != buffer_.end() && static_cast<std::size_t>(line_end - buffer_.begin()) <= kRefusalLineEnd &&
      buffer_.size() >= 4 && std::memcmp(buffer_.data(), "-ERR", 4) == 0) {
    const std::string_view line(reinterpret_cast<const char*>(buffer_.data()),
                                static_cast<std::size_t>(line_end - buffer_.begin()));
    fed.refusal = std::string(zembrik::trim_white_space(zembrik::decode_utf8_lossy(line)));
    return fed;
  }
  fed.commands.reserve(buffer_.size() / desk_protocol::kInputCommandSize);
  std::size_t at = 0;
  while (buffer_.size() - at >= desk_protocol::kInputCommandSize) {
    const auto sync = std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(at), buffer_.end(), desk_protocol::kInputSync);
    at = static_cast<std::size_t>(sync - buffer_.begin());
    if (buffer_.size() - at < desk_protocol::kInputCommandSize) break;
    fed.commands.push_back(desk_protocol::decode_input_command(
        std::span<const std::uint8_t, desk_protocol::kInputCommandSize>(buffer_.data() + at, desk_protocol::kInputCommandSize)));
    at += desk_protocol::kInputCommandSize;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  return fed;
}

namespace {

// Whether executing the command acts on the desktop (other than a move).
bool acts_on_desktop(const InputCommand& command) {
  switch (static_cast<InputCommandType>(command.type)) {
    case InputCommandType::left_button:
    case InputCommandType::right_button:
      return true;
    case InputCommandType::key:
      return desk_protocol::position_of_virtual_key(command.a) || desk_protocol::keysym_of_virtual_key(command.a);
    case InputCommandType::wheel:
      return command.a != 0;
    case InputCommandType::system_action:
      return command.a == 1;
    default:
      return false;
  }
}

// Whether the request takes effect: quality presets and display areas can be
// ignored ones, which replace nothing.
bool takes_effect(const InputCommand& command) {
  switch (static_cast<InputCommandType>(command.type)) {
    case InputCommandType::quality_preset: return command.a >= 1 && command.a <= 4;
    case InputCommandType::display_area: return command.a != 0 && command.b != 0;
    default: return true;
  }
}

}  // namespace

void drop_stale_commands(std::vector<InputCommand>& commands) {
  constexpr std::uint8_t kFirstRequest = static_cast<std::uint8_t>(InputCommandType::cursor_mode);
  constexpr std::uint8_t kLastRequest = static_cast<std::uint8_t>(InputCommandType::codec_request);
  std::vector<bool> stale(commands.size(), false);
  // From the end: what a later command replaces.
  bool move_follows = false;
  std::bitset<kLastRequest + 1> request_follows;    // any of the type
  std::bitset<kLastRequest + 1> effective_follows;  // one that takes effect
  for (std::size_t i = commands.size(); i-- > 0;) {
    const InputCommand& c = commands[i];
    if (c.type == static_cast<std::uint8_t>(InputCommandType::mouse_move)) {
      stale[i] = move_follows;
      move_follows = true;
    } else if (c.type >= kFirstRequest && c.type <= kLastRequest) {
      const bool effective = takes_effect(c);
      stale[i] = (effective ? effective_follows : request_follows).test(c.type);
      request_follows.set(c.type);
      if (effective) effective_follows.set(c.type);
    } else if (acts_on_desktop(c)) {
      move_follows = false;
    }
  }
  // From the start: repeats of a system action or an unknown type.
  std::vector<std::uint16_t> actions_seen;
  std::bitset<256> unknown_seen;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const InputCommand& c = commands[i];
    if (c.type == static_cast<std::uint8_t>(InputCommandType::system_action)) {
      stale[i] = std::find(actions_seen.begin(), actions_seen.end(), c.a) != actions_seen.end();
      if (!stale[i]) actions_seen.push_back(c.a);
    } else if (c.type == 0 || c.type > static_cast<std::uint8_t>(InputCommandType::system_action)) {
      stale[i] = unknown_seen.test(c.type);
      unknown_seen.set(c.type);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (!stale[i]) commands[kept++] = commands[i];
  commands.resize(kept);
}

InputExecutor::InputExecutor(InputContext& context, std::string label) : context_(context), label_(std::move(label)) {}

void InputExecutor::execute(const InputCommand& command) {
  if (command.type >= 1 && command.type <= 5) return pointer_command(command);
  if (command.type >= 6 && command.type <= 12) return handle_viewer_request(command, context_);
  unknown_type(command.type);
}

void InputExecutor::unknown_type(std::uint8_t type) {
  InjectionState& state = *context_.state;
  {
    std::lock_guard lock(state.unknown_lock);
    const auto now = std::chrono::steady_clock::now();
    if (state.unknown_type == type && now - state.unknown_logged_at < 8s) return;
    state.unknown_type = type;
    state.unknown_logged_at = now;
  }
  context_.log("忽略未知命令 type=" + std::to_string(type) + "（可能是新版控制端的报文 —— 本被控端是 build " +
               std::to_string(build_number()) + "，行为不受影响；频繁出现说明对端比你新很多，建议换包）");
}

void InputExecutor::pointer_command(const InputCommand& command) {
  const auto type = static_cast<InputCommandType>(command.type);
  const std::uint64_t n = context_.requests->pointer_command_count.fetch_add(1) + 1;
  context_.liveness->note_pointer_command();
  std::string description;
  std::string last_part;
  bool ok = false;
  std::optional<cap::MappedPoint> check;  // a mapped move's target, checked after its log line
  switch (type) {
    case InputCommandType::mouse_move: {
      if (auto mapped = context_.map_point(command.a, command.b)) {
        {
          std::lock_guard lock(context_.state->last_move_lock);
          context_.state->last_move_target = *mapped;
        }
        ok = context_.sink && context_.sink->move_to(mapped->desktop_x, mapped->desktop_y);
        description = "鼠标移动到 " + point(command.a, command.b) + " → 桌面 " + point(mapped->desktop_x, mapped->desktop_y);
        if (ok) check = mapped;
      } else {
        // No mapping yet: a and b span the whole desktop.
        const auto [width, height] = context_.sink ? context_.sink->desktop_size() : std::pair{0, 0};
        const auto x = static_cast<std::int32_t>(std::int64_t{command.a} * std::max(width - 1, 0) / 65535);
        const auto y = static_cast<std::int32_t>(std::int64_t{command.b} * std::max(height - 1, 0) / 65535);
        ok = context_.sink && context_.sink->move_to(x, y);
        description = "鼠标移动到 " + point(command.a, command.b) + " → 桌面 " + point(command.a, command.b) +
                      "（映射未就绪，按整屏归一化）";
      }
      break;
    }
    case InputCommandType::left_button:
    case InputCommandType::right_button: {
      const bool left = type == InputCommandType::left_button;
      const bool down = command.a != 0;
      const Placed placed = send_mouse_input(left ? kLeftButton : kRightButton, down, command.b, command.c);
      ok = placed.ok;
      description = std::string(left ? "左键 " : "右键 ") + (down ? "按下" : "抬起") + "（" + placed.where + " " +
                    std::to_string(placed.x) + "," + std::to_string(placed.y) + "）";
      if (logged(type, n)) {
        context_.pause(2ms);
        if (context_.sink)
          if (const auto at = context_.sink->pointer_position())
            last_part = "（此刻系统光标 " + point(at->first, at->second) + "）";
      }
      break;
    }
    case InputCommandType::key: {
      const bool down = command.b != 0;
      if (const auto position = desk_protocol::position_of_virtual_key(command.a)) {
        ok = context_.sink && context_.sink->key_at(platform::ScanKey{position->scan_code, position->extended}, down);
      } else {
        const auto keysym = desk_protocol::keysym_of_virtual_key(command.a);
        ok = keysym && context_.sink && context_.sink->key(*keysym, down);
      }
      char vk[16];
      std::snprintf(vk, sizeof vk, "0x%02x", command.a);
      description = std::string("按键 vk=") + vk + " " + (down ? "按下" : "抬起");
      break;
    }
    default: {
      const auto delta = static_cast<std::int16_t>(command.a);
      ok = wheel(delta);
      description = "滚轮 " + std::to_string(delta);
      break;
    }
  }
  if (logged(type, n)) {
    if (ok)
      context_.log("输入#" + std::to_string(n) + "：" + description + last_part);
    else
      context_.log("输入#" + std::to_string(n) + "：" + description +
                   " → **SendInput 返回 0**（可能被 UIPI 挡，或不在可输入桌面）" + last_part);
  }
  if (check) check_mapped_move(*check, command.a, command.b);
}

InputExecutor::Placed InputExecutor::send_mouse_input(std::uint8_t button, bool down, std::uint16_t x, std::uint16_t y) {
  InputSink* sink = context_.sink;
  std::optional<cap::MappedPoint> target;
  const char* where = "帧内坐标";
  if (x != 0 || y != 0) target = context_.map_point(x, y);
  if (!target) {
    std::lock_guard lock(context_.state->last_move_lock);
    target = context_.state->last_move_target;
    where = "上次移动";
  }
  if (!target) return {-1, -1, sink && sink->button(button, down), "无落点"};
  const bool ok = sink && sink->move_to(target->desktop_x, target->desktop_y) && sink->button(button, down);
  return {target->desktop_x, target->desktop_y, ok, where};
}

bool InputExecutor::wheel(std::int16_t delta) {
  wheel_rest_ += delta;
  const int steps = wheel_rest_ / kWheelStep;
  wheel_rest_ -= steps * kWheelStep;
  if (!context_.sink) return false;
  const std::uint8_t button = steps > 0 ? kWheelUp : kWheelDown;
  bool ok = true;
  for (int i = 0; i < std::abs(steps); ++i) ok = context_.sink->button(button, true) && context_.sink->button(button, false) && ok;
  return ok;
}

void InputExecutor::check_mapped_move(const cap::MappedPoint& target, std::uint16_t a, std::uint16_t b) {
  InjectionState& state = *context_.state;
  if (state.mapping_check_count.fetch_add(1) < 3) {
    context_.pause(10ms);
    const auto at = context_.sink->pointer_position();
    if (!at) {
      context_.log("  鼠标映射自检：读不到光标位置（不在可交互桌面？）→ 跳过");
    } else if (const std::int32_t off = distance(target, *at); off >= 3) {
      context_.log("  !! 鼠标映射自检：要 " + point(target.desktop_x, target.desktop_y) + "，系统回读 " +
                   point(at->first, at->second) + "，差 " + std::to_string(off) +
                   " 像素 —— 画面矩形或缩放系数不对（看上面那行「坐标映射」）");
    } else {
      context_.log("  鼠标映射自检：" + point(a, b) + " → 桌面 " + point(target.desktop_x, target.desktop_y) +
                   "，系统回读 " + point(at->first, at->second) + " → 一致");
    }
  }
  const std::uint64_t m = state.mapped_move_count.fetch_add(1) + 1;
  if (m % 128 != 0) return;
  context_.pause(4ms);
  const auto at = context_.sink->pointer_position();
  if (!at) return;
  if (const std::int32_t off = distance(target, *at); off > 8)
    context_.log("  !! 鼠标抽样回读（第 " + std::to_string(m) + " 次移动）：要 " +
                 point(target.desktop_x, target.desktop_y) + "，系统 " + point(at->first, at->second) + "，差 " +
                 std::to_string(off) + " 像素 —— 自检之后才出现的偏差：查多屏插拔 / DPI 变化 / 虚拟桌面边界");
}

void execute_input_commands(int fd, const std::string& label, InputContext& context) {
  std::call_once(context.state->banner, [&] {
    context.log("本采集器 build " + std::to_string(build_number()) +
                "（控制端诊断面板会显示这个数；对不上说明被控端还是旧包）");
  });
  context.liveness->note_input_seen();
  InputCommandReader reader;
  InputExecutor executor(context, label);
  std::vector<std::uint8_t> chunk(kInputReadSize);
  for (;;) {
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      context.log("输入通道（" + label + "）读失败：" + std::strerror(errno));
      context.requests->input_closed.store(true);
      return;
    }
    if (got == 0) {
      context.log("输入通道（" + label + "）：对端关闭");
      context.requests->input_closed.store(true);
      return;
    }
    context.liveness->note_input_seen();
    auto fed = reader.feed(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(got)));
    if (fed.refusal) {
      context.log("输入通道（" + label + "）：中继拒绝 → " + *fed.refusal + "（查一下房间名和令牌）");
      return;
    }
    drop_stale_commands(fed.commands);
    for (const auto& command : fed.commands) executor.execute(command);
  }
}

}  // namespace quenlo::input
