#include "session/gate_settings.h"

#include "session/switch_text.h"
#include "support/decimal.h"

namespace quenlo::session {

namespace {

struct NumberKey {
  std::string_view key;
  std::uint32_t highest;
  std::uint32_t GateSettings::*field;
};

constexpr NumberKey kNumberKeys[] = {
    {"feed", 60000, &GateSettings::feed_ms},         {"dup", 10000, &GateSettings::dup_ms},
    {"reqdup", 10000, &GateSettings::reqdup_ms},     {"sponmax", 600000, &GateSettings::sponmax_ms},
    {"orphrefill", 10000, &GateSettings::orphrefill_ms}, {"dupsend", 600000, &GateSettings::dupsend_ms},
    {"feedfresh", 10000, &GateSettings::feedfresh_ms},
};

std::string on_off(bool on) { return on ? "开" : "关"; }
std::string ms_or_off(std::uint32_t ms) { return ms == 0 ? "关" : std::to_string(ms); }

}  // namespace

GateSettingsRead parse_gate_settings(const std::optional<std::vector<support::SettingLine>>& lines) {
  GateSettingsRead read;
  if (!lines) return read;
  read.source = GateSettingsRead::Source::unrecognised;
  bool recognised = false;
  for (const auto& line : *lines) {
    const std::string key = lower_ascii(line.key);
    if (key == "spon" || key == "req") {
      recognised = true;
      if (const auto on = parse_switch(line.value)) (key == "spon" ? read.settings.spon : read.settings.req) = *on;
      continue;
    }
    for (const auto& number : kNumberKeys) {
      if (key != number.key) continue;
      recognised = true;
      if (const auto value = support::parse_unsigned(line.value, number.highest))
        read.settings.*number.field = static_cast<std::uint32_t>(*value);
    }
  }
  if (recognised) read.source = GateSettingsRead::Source::file;
  return read;
}

std::string gate_settings_line(const GateSettingsRead& read) {
  const std::string name(kGateSettingsName);
  std::string source;
  switch (read.source) {
    case GateSettingsRead::Source::missing: source = "默认（没有 " + name + "）"; break;
    case GateSettingsRead::Source::unrecognised:
      source = "!! " + name +
               " 里没解析出 spon=/req=/feed=/dup=/reqdup=/sponmax=/orphrefill=/dupsend=/feedfresh= —— 按默认跑";
      break;
    case GateSettingsRead::Source::file: source = "按 " + name; break;
  }
  const GateSettings& s = read.settings;
  return "IDR 闸：" + source + "：扣自发 IDR = " + on_off(s.spon) + " / 扣软需求 IDR = " + on_off(s.req) +
         " / 强制重编冷却 = " + std::to_string(s.feed_ms) + "ms / 重复关键帧冷却 = " + std::to_string(s.dup_ms) +
         "ms / 硬需求改压P帧冷却 = " + ms_or_off(s.reqdup_ms) + "ms / 静止期保底间隔 = " +
         std::to_string(s.sponmax_ms) + "ms / 孤儿窗口补全帧 = " + ms_or_off(s.orphrefill_ms) +
         "ms / 变化当口扣重复全帧 = " + ms_or_off(s.dupsend_ms) + "ms / 变化当口rescue改压P帧 = " +
         ms_or_off(s.feedfresh_ms) + "ms";
}

GateSettingsRead read_gate_settings(const std::filesystem::path& folder) {
  const auto text = support::read_settings(folder / kGateSettingsName);
  if (!text) return parse_gate_settings(std::nullopt);
  return parse_gate_settings(text->lines);
}

}  // namespace quenlo::session
