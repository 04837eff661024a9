#include "rdp/launch/client_error.h"

#include <algorithm>
#include <cctype>

#include "base/unicode_text.h"

namespace corvix::rdp {

namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

std::string classify_client_error(std::string_view error_tail) {
  const std::string text = zembrik::decode_utf8_lossy(error_tail);
  std::string_view candidate;
  bool found = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.find("[ERROR]") == std::string_view::npos) continue;
    const auto marker = line.find("] - ");
    candidate = trim(marker == std::string_view::npos ? line : line.substr(marker + 4));
    found = true;
  }
  if (!found || candidate.empty()) return {};
  std::string_view message = candidate;
  if (message.front() == '[') {
    if (const auto close = message.find("]: "); close != std::string_view::npos) message = trim(message.substr(close + 3));
  }
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string shown(message);
  if (contains_any(lower, {"authentication", "credentials", "logon"})) return shown + "（请检查用户名/密码）";
  if (contains_any(lower, {"connection refused", "timeout", "unreachable"}))
    return shown + "（请检查主机地址、端口及防火墙）";
  if (contains_any(lower, {"mutually exclusive"})) return shown + "（客户端参数冲突，请更新 ZembrikShell）";
  return shown;
}

std::string ended_client_text(std::string_view error_tail, int exit_code) {
  const std::string classified = classify_client_error(error_tail);
  if (!classified.empty()) return "RDP 连接失败：" + classified;
  return "RDP 连接失败（进程退出码 " + std::to_string(exit_code) + "）";
}

std::string stopped_client_text(std::string_view error_tail) {
  const std::string classified = classify_client_error(error_tail);
  if (!classified.empty()) return "RDP 连接失败：" + classified;
  return "RDP 连接失败（会话已终止）";
}

}  // namespace corvix::rdp
