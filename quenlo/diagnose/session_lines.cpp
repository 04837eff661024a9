#include "diagnose/session_lines.h"

namespace quenlo::diagnose {

namespace {

// A session as Windows counts one that is not there.
constexpr std::uint32_t kNoSession = 0xFFFFFFFF;

std::string console_text(const SessionFacts& facts) {
  if (!facts.console_error.empty()) return "?（logind 不可用：" + facts.console_error + "）";
  return std::to_string(facts.console.value_or(kNoSession));
}

}  // namespace

std::string probe_session_line(const SessionFacts& facts, pid_t pid) {
  std::string line = "当前 pid=" + std::to_string(pid) + " 会话=" +
                     (facts.own ? std::to_string(*facts.own) : std::string("?（不在任何登录会话里）")) +
                     "；活动 console 会话=" + console_text(facts) + " → ";
  if (!facts.own || !facts.console_error.empty()) return line + "查不清，按 DISPLAY 照常试抓";
  return line + (facts.console == facts.own ? "在桌面会话" : "不在桌面会话，必黑");
}

std::string profile_session_line(const SessionFacts& facts) {
  const std::string line = "  会话: 本进程在会话 " + std::to_string(facts.own.value_or(0)) + "，console 在会话 " +
                           console_text(facts) + " → ";
  if (facts.own && facts.console_error.empty() && facts.console == facts.own) return line + "一致，采集数据可信";
  return line +
         "★ 不一致！本进程不在 console 会话（RDP 远程 / 服务里就是如此），此时抓屏要么失败要么全黑，性能数据一律不可信";
}

}  // namespace quenlo::diagnose
