#include "session/pipeline_settings.h"

#include <cstdlib>
#include <limits>

#include "session/switch_text.h"
#include "support/decimal.h"

namespace quenlo::session {

std::size_t ring_depth_from(const std::optional<std::string>& text) {
  constexpr std::size_t kDefault = 3;
  constexpr std::size_t kHighest = 16;
  if (!text) return kDefault;
  const auto value = support::parse_unsigned(*text, std::numeric_limits<std::uint64_t>::max());
  if (!value || *value == 0) return kDefault;
  return *value > kHighest ? kHighest : static_cast<std::size_t>(*value);
}

DiagSwitch parse_diag_switch(const std::optional<std::vector<support::SettingLine>>& lines) {
  const std::string name(kDiagSettingsName);
  if (!lines)
    return {false, "诊断开关：默认（没有 " + name + "）—— 只打每 10 秒一条 IDR-SUM 摘要；要逐帧现场就在 exe 同目录放 diag=1"};
  std::optional<bool> decided;
  for (const auto& line : *lines) {
    if (line.key != "diag") continue;
    if (const auto on = parse_switch(line.value)) decided = *on;
  }
  if (!decided) return {false, "诊断开关：!! " + name + " 里的内容认不出来（要写 `diag=1` 或 `diag=0`）→ 按默认关跑"};
  return {*decided, "诊断开关：按 " + name + " 跑 —— 逐帧现场日志 = " + (*decided ? "开" : "关")};
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace quenlo::session
