#include "input/viewer_request_handlers.h"

#include <cstdlib>
#include <string>

#include "base/unicode_text.h"
#include "desk_protocol/virtual_keys.h"

namespace quenlo::input {

namespace {

using desk_protocol::InputCommandType;

void cursor_mode(std::uint16_t a, InputContext& context) {
  const std::uint8_t mode = a != 0 ? 1 : 0;
  if (context.requests->cursor_mode.exchange(mode) == mode) return;
  context.log(std::string("控制端能力声明：") +
              (mode == 1 ? "由控制端自己画光标 → 被控端帧内不再合成" : "需要被控端把光标压进画面 → 帧内合成保持开启"));
}

void keyframe_request(InputContext& context) {
  context.requests->keyframe_requested.store(true);
  const std::uint64_t k = context.requests->keyframe_request_count.fetch_add(1) + 1;
  if (k <= 3)
    context.log("控制端要关键帧（第 " + std::to_string(k) + " 次，它那边还没有画面）→ 用上一帧重编一个 IDR");
}

void quality_preset(std::uint16_t a, InputContext& context) {
  if (a < 1 || a > 4) {
    context.log("忽略不认识的画质档位 " + std::to_string(a));
    return;
  }
  const std::uint32_t cap = context.requests->quality_cap.load();
  const bool capped = a != 4 && cap >= 1 && cap <= 3 && cap < a;
  const std::uint32_t effective = capped ? cap : a;
  context.requests->quality_capped.store(capped);
  const std::uint32_t old = context.requests->quality_preset.exchange(effective);
  if (old == effective) return;
  context.requests->quality_preset_pending.store(effective);
  context.log("控制端画质档位：" + std::string(quality_preset_name(old)) + " → " +
              std::string(quality_preset_name(effective)));
}

void display_area(std::uint16_t a, std::uint16_t b, InputContext& context) {
  if (a == 0 || b == 0) return;
  const std::uint32_t area = static_cast<std::uint32_t>(a) << 16 | b;
  const std::uint32_t old = context.requests->display_area.exchange(area);
  if (old == area) return;
  context.requests->display_area_pending.store(area);
  const std::string before =
      old == 0 ? "首次" : std::to_string(old >> 16) + "×" + std::to_string(old & 0xFFFF);
  context.log("控制端显示区：" + before + " → " + std::to_string(a) + "×" + std::to_string(b));
}

void set_resolution(std::uint16_t a, std::uint16_t b, InputContext& context) {
  const ResolutionAnswer answer = context.apply_resolution(a, b);
  context.log(answer.accepted ? answer.message : "显式分辨率选择未生效：" + answer.message);
}

void codec_request(std::uint16_t a, InputContext& context) {
  const char* no_hevc = std::getenv("PROTO_NO_HEVC");
  const bool refused = no_hevc != nullptr && zembrik::is_utf8(no_hevc);
  const bool asked_hevc = (a & 1) != 0;
  const bool prefer = asked_hevc && !refused;
  if (context.requests->prefer_hevc.exchange(prefer) != prefer) context.requests->codec_changed.store(true);
  context.log(std::string("控制端 codec 请求：") + (asked_hevc ? "HEVC（4K H.265）" : "H.264"));
}

void system_action(std::uint16_t a, InputContext& context) {
  switch (a) {
    case 1: {
      // The desktop's own key chord: Super+D, the return values not examined.
      const std::uint32_t super_l =
          *desk_protocol::keysym_of_virtual_key(desk_protocol::code_of(desk_protocol::VirtualKey::left_super));
      const std::uint32_t d = *desk_protocol::keysym_of_virtual_key('D');
      if (context.sink) {
        context.sink->key(super_l, true);
        context.sink->key(d, true);
        context.sink->key(d, false);
        context.sink->key(super_l, false);
      }
      context.log("控制端请求：显示桌面（Win+D）");
      return;
    }
    case 2:
    case 3:
    case 4: {
      static constexpr const char* kDone[] = {"控制端请求：锁定桌面", "控制端请求：关机（0 秒后执行）",
                                              "控制端请求：重启（0 秒后执行）"};
      static constexpr const char* kFailed[] = {"锁定桌面失败：", "关机失败：", "重启失败："};
      const zembrik::Status started = context.start_program(system_action_command(a, context.programs));
      context.log(started ? std::string(kDone[a - 2]) : kFailed[a - 2] + started.error());
      return;
    }
    default:
      context.log("未知系统动作 a=" + std::to_string(a) + "（只认 1..4），已忽略");
  }
}

}  // namespace

void handle_viewer_request(const desk_protocol::InputCommand& command, InputContext& context) {
  switch (static_cast<InputCommandType>(command.type)) {
    case InputCommandType::cursor_mode: return cursor_mode(command.a, context);
    case InputCommandType::keyframe_request: return keyframe_request(context);
    case InputCommandType::quality_preset: return quality_preset(command.a, context);
    case InputCommandType::display_area: return display_area(command.a, command.b, context);
    case InputCommandType::set_resolution: return set_resolution(command.a, command.b, context);
    case InputCommandType::codec_request: return codec_request(command.a, context);
    case InputCommandType::system_action: return system_action(command.a, context);
    default: return;
  }
}

}  // namespace quenlo::input
