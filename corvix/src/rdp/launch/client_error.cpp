#include "rdp/launch/client_error.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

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

// FreeRDP 2 ends a failed connection with summary lines ("freerdp_post_connect
// failed"); the cause is the last error code it set, with the lines around it.
constexpr std::string_view kCodeMark = "freerdp_set_last_error_ex ";
constexpr std::string_view kConnectFailed = "freerdp_post_connect failed";
// Its password prompt, written to standard error when the server asks for
// credentials (network level authentication).
constexpr std::string_view kPasswordPrompt = "Password: ";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view error_code(std::string_view line) {
  const auto mark = line.find(kCodeMark);
  if (mark == std::string_view::npos) return {};
  std::string_view code = line.substr(mark + kCodeMark.size());
  code = code.substr(0, code.find(' '));
  return code.starts_with("ERRCONNECT_") ? code : std::string_view{};
}

std::string_view message_of(std::string_view line) {
  const auto marker = line.find("] - ");
  return trim(marker == std::string_view::npos ? line : line.substr(marker + 4));
}

std::optional<std::string> freerdp2_message(const std::vector<std::string_view>& errors, std::string_view text) {
  std::string_view code, code_line;
  for (const std::string_view line : errors)
    if (const auto found = error_code(line); !found.empty()) {
      code = found;
      code_line = line;
    }
  if (code.empty()) return std::nullopt;
  const std::string named(code);
  for (const std::string_view logon :
       {"AUTHENTICATION_FAILED", "LOGON_FAILURE", "WRONG_PASSWORD", "NO_OR_MISSING_CREDENTIALS", "ACCOUNT_DISABLED",
        "ACCOUNT_LOCKED_OUT", "ACCOUNT_EXPIRED", "ACCOUNT_RESTRICTION", "PASSWORD_EXPIRED", "PASSWORD_CERTAINLY_EXPIRED",
        "PASSWORD_MUST_CHANGE", "LOGON_TYPE_NOT_GRANTED"})
    if (code.substr(11) == logon) return "logon failed (" + named + ")";
  if (code == "ERRCONNECT_DNS_NAME_NOT_FOUND" || code == "ERRCONNECT_DNS_ERROR")
    return "host unreachable: its name cannot be resolved (" + named + ")";
  if (code == "ERRCONNECT_CONNECT_FAILED") return "host unreachable or not answering (" + named + ")";
  if (code == "ERRCONNECT_TLS_CONNECT_FAILED") {
    for (auto line = errors.rbegin(); line != errors.rend(); ++line)
      if (contains(*line, "[com.freerdp.crypto]") && contains(*line, "has changed") && !contains(*line, "requested"))
        return "certificate refused: " + std::string(message_of(*line));
    for (const std::string_view line : errors)
      if (contains(line, "[com.freerdp.crypto]") && contains(line, "certificate not trusted"))
        return "certificate refused: " + std::string(message_of(line));
    return "TLS connection failed (" + named + ")";
  }
  if (code == "ERRCONNECT_CONNECT_TRANSPORT_FAILED") {
    const bool connecting = std::any_of(errors.begin(), errors.end(), [](std::string_view l) { return contains(l, kConnectFailed); });
    if (!connecting) return std::string("the server closed the session");
    // A refused connection shows on the first write; a server that refuses
    // the credentials hangs up after they were sent.
    if (contains(code_line, "transport_write")) return std::string("connection refused");
    if (contains(text, kPasswordPrompt))
      return std::string("authentication failed: the server closed the connection after the credentials were sent");
    return std::string("the server closed the connection while connecting");
  }
  return named;
}

std::string with_hint(std::string message) {
  std::string lower = message;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (contains_any(lower, {"authentication", "credentials", "logon"})) return message + "（请检查用户名/密码）";
  if (contains_any(lower, {"connection refused", "timeout", "unreachable"}))
    return message + "（请检查主机地址、端口及防火墙）";
  if (contains_any(lower, {"mutually exclusive"})) return message + "（客户端参数冲突，请更新 ZembrikShell）";
  return message;
}

}  // namespace

std::string classify_client_error(std::string_view error_tail) {
  const std::string text = zembrik::decode_utf8_lossy(error_tail);
  std::vector<std::string_view> errors;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (contains(line, "[ERROR]")) errors.push_back(line);
  }
  if (auto message = freerdp2_message(errors, text)) return with_hint(std::move(*message));
  if (errors.empty()) return {};
  std::string_view message = message_of(errors.back());
  if (message.empty()) return {};
  if (message.front() == '[') {
    if (const auto close = message.find("]: "); close != std::string_view::npos) message = trim(message.substr(close + 3));
  }
  return with_hint(std::string(message));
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
