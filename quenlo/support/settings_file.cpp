#include "support/settings_file.h"

#include <algorithm>
#include <limits>

#include "base/unicode_text.h"
#include "platform/files.h"
#include "support/agent_dir.h"
#include "support/decimal.h"

namespace quenlo::support {

namespace {

constexpr std::uint32_t kDefaultBitsPerSecond = 3'000'000;
constexpr std::uint32_t kLowestBitsPerSecond = 400'000;
constexpr std::uint32_t kHighestBitsPerSecond = 12'000'000;
constexpr std::uint32_t kDefaultGopSeconds = 20;
constexpr std::int64_t kScaleFreshSeconds = 86'400;

std::string file_name_text(const std::filesystem::path& file) { return file.filename().string(); }

}  // namespace

std::vector<SettingLine> parse_settings(std::string_view text) {
  std::vector<SettingLine> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = zembrik::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    lines.push_back({std::string(zembrik::trim_white_space(line.substr(0, equals))),
                     std::string(zembrik::trim_white_space(line.substr(equals + 1)))});
  }
  return lines;
}

std::optional<SettingsText> read_settings(const std::filesystem::path& path) {
  auto file = platform::ReadableFile::open(path);
  if (!file) return std::nullopt;
  std::string bytes;
  if (!file.value().read_at(0, kSettingsFileLimit + 1, bytes) || bytes.size() > kSettingsFileLimit) return std::nullopt;
  if (!zembrik::is_utf8(bytes)) return std::nullopt;
  return SettingsText{parse_settings(bytes), file.value().modified_seconds()};
}

EncoderSettings::EncoderSettings(std::filesystem::path file, Log log, UnixClock clock)
    : file_(std::move(file)), log_(std::move(log)), clock_(std::move(clock)) {}

RateConfig EncoderSettings::rate() {
  const auto text = read_settings(file_);
  std::optional<std::uint32_t> kbps;
  std::optional<std::uint32_t> gop;
  if (text) {
    for (const auto& line : text->lines) {
      if (line.key == "bitrate_kbps") kbps = parse_u32(line.value);
      if (line.key == "gop_sec") gop = parse_u32(line.value);
    }
  }
  RateConfig config{kDefaultBitsPerSecond, kDefaultGopSeconds};
  if (kbps) {
    const std::uint64_t bits = std::uint64_t{*kbps} * 1000;
    config.bits_per_second = bits > std::numeric_limits<std::uint32_t>::max()
                                 ? kHighestBitsPerSecond
                                 : std::clamp(static_cast<std::uint32_t>(bits), kLowestBitsPerSecond, kHighestBitsPerSecond);
  }
  if (gop) config.gop_seconds = std::clamp<std::uint32_t>(*gop, 2, 120);

  if (!rate_reported_.exchange(true)) {
    const std::string name = file_name_text(file_);
    const std::string gop_text = std::to_string(config.gop_seconds);
    const std::string kbps_text = std::to_string(config.bits_per_second / 1000);
    std::string report = "编码器参数：";
    if (!text)
      report += "没有 " + name + " → GOP " + gop_text + " 秒 / 目标码率 " + kbps_text + " kbps（写这个文件可现场调，不用重编）";
    else if (!kbps && !gop)
      report += "!! " + name + " 里的内容认不出来（要写 bitrate_kbps=<整数> 与/或 gop_sec=<整数>）→ 退回默认 GOP " + gop_text +
                " 秒 / " + kbps_text + " kbps";
    else
      report += "按 " + name + "：GOP " + gop_text + " 秒 / 目标码率 " + kbps_text + " kbps";
    log_(report);
  }
  return config;
}

const SettingLine* EncoderSettings::first_line(std::string_view key, const std::optional<SettingsText>& text) const {
  if (!text) return nullptr;
  for (const auto& line : text->lines)
    if (line.key == key) return &line;
  return nullptr;
}

std::optional<std::uint32_t> EncoderSettings::first_number(std::string_view key, std::uint32_t low, std::uint32_t high,
                                                           const std::optional<SettingsText>& text) const {
  const SettingLine* line = first_line(key, text);
  if (!line) return std::nullopt;
  const auto number = parse_u32(line->value);
  if (!number || *number < low || *number > high) return std::nullopt;
  return number;
}

std::optional<std::uint32_t> EncoderSettings::qvs_max() { return first_number("qvsmax", 0, 100, read_settings(file_)); }

std::optional<std::uint32_t> EncoderSettings::qvs() { return first_number("qvs", 0, 100, read_settings(file_)); }

std::optional<std::uint32_t> EncoderSettings::qp() {
  const auto value = first_number("qp", 1, 51, read_settings(file_));
  if (!qp_reported_.exchange(true)) {
    const std::string name = file_name_text(file_);
    log_(value ? "编码器 QP：按 " + name + " 设 qp=" + std::to_string(*value)
               : "编码器 QP：不设（" + name + " 里没有合法的 qp=1..51 ⇒ 沿用编码器默认）");
  }
  return value;
}

std::optional<std::uint32_t> EncoderSettings::scale() {
  const auto text = read_settings(file_);
  const auto value = first_number("enc_scale", 50, 100, text);
  if (!value) return std::nullopt;
  const std::int64_t age = clock_() - text->modified_seconds;
  if (age >= 0 && age <= kScaleFreshSeconds) return value;
  log_("⚠️ " + file_name_text(file_) + " 里的 enc_scale 已超过 24 小时，本次忽略（它是临时诊断开关，长期生效会让画面糊到没人知道原因）");
  return std::nullopt;
}

bool EncoderSettings::plain_fallback_allowed() {
  const auto text = read_settings(file_);
  const SettingLine* line = first_line("plain_fallback", text);
  if (!line) return true;
  std::string value = line->value;
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return value != "0" && value != "no" && value != "off" && value != "false";
}

EncoderSettings& encoder_settings() {
  static EncoderSettings settings(agent_dir() / kEncoderSettingsName, [](std::string_view m) { log_line(m); },
                                  system_unix_clock());
  return settings;
}

}  // namespace quenlo::support
