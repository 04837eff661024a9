#include "desk/hosting/explain.h"

#include <cstdio>

namespace corvix::desk {

namespace {

bool has(std::string_view log, std::string_view part) { return log.find(part) != std::string_view::npos; }

}  // namespace

AgentFailure classify_agent_log(std::string_view log, std::optional<int> exit_code) {
  if (has(log, "needs an X11 session") || has(log, "cannot open display") || has(log, "X11 连接"))
    return AgentFailure::no_display;
  if (has(log, "推流目标")) return AgentFailure::relay_refused;
  if (has(log, "ticket") || has(log, "票据")) return AgentFailure::ticket_refused;
  if (has(log, "Connection refused") || has(log, "timed out") || has(log, "连不上")) return AgentFailure::relay_unreachable;
  if (log.empty() && !exit_code) return AgentFailure::no_log;
  return AgentFailure::agent_failed;
}

std::string failure_reason(AgentFailure failure, std::optional<int> exit_code) {
  switch (failure) {
    case AgentFailure::no_display:
      return "被控端没有可采集的桌面（needs an X11 session）：请在被控端的 X11 图形会话里运行本程序后重试。";
    case AgentFailure::relay_refused:
      return "被控端的采集进程不接受这次给的中继地址，请让控制端重新发起一次会话。";
    case AgentFailure::relay_unreachable:
      return "被控端连不上中继，请检查被控端的网络后重试。";
    case AgentFailure::ticket_refused:
      return "中继没有接受这次的房间票据（多半已过期），请让控制端重新发起一次会话。";
    case AgentFailure::no_log:
      return "被控端的采集进程没有留下任何记录。";
    case AgentFailure::agent_failed:
      break;
  }
  if (exit_code) return "被控端的采集进程异常结束（退出码 " + std::to_string(*exit_code) + "）。";
  return "被控端的采集进程还在，但一帧画面都没有推出来。";
}

std::string explain_agent_exit(std::string_view headline, const std::optional<std::string>& display_note,
                               std::string_view log, std::optional<int> exit_code) {
  if (display_note) return std::string(headline) + " —— " + *display_note;
  return std::string(headline) + " —— " + failure_reason(classify_agent_log(log, exit_code), exit_code);
}

bool agent_saw_controller_leave(std::string_view log) {
  // The input channel's relay connection closing, or the controller falling silent.
  auto left = std::string_view::npos;
  for (const std::string_view line : {"DeskHost 是输入通道的中继连接关闭", "DeskHost 是控制端断开"})
    if (const auto at = log.rfind(line); at != std::string_view::npos && (left == std::string_view::npos || at > left))
      left = at;
  const auto stopped = log.rfind("DeskHost 是被控端点「停止共享」");
  return left != std::string_view::npos && (stopped == std::string_view::npos || left > stopped);
}

std::string marker_name(std::string_view room) {
  std::string out;
  for (const char c : room) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // one "_" per character, not per byte
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += kept ? c : '_';
  }
  return out + ".ready";
}

std::string lifetime_text(std::chrono::nanoseconds lifetime) {
  const double ns = static_cast<double>(lifetime.count());
  char text[48];
  if (ns >= 1e9)
    std::snprintf(text, sizeof text, "%gs", ns / 1e9);
  else if (ns >= 1e6)
    std::snprintf(text, sizeof text, "%gms", ns / 1e6);
  else if (ns >= 1e3)
    std::snprintf(text, sizeof text, "%gµs", ns / 1e3);
  else
    std::snprintf(text, sizeof text, "%gns", ns);
  return text;
}

}  // namespace corvix::desk
