#include "session/keep_warm.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "platform/files.h"
#include "session/switch_text.h"
#include "support/agent_dir.h"
#include "support/decimal.h"
#include "support/log_line.h"
#include "support/settings_file.h"

namespace quenlo::session {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMostPayload = 65'536;
constexpr auto kFillerSpacing = 120ms;
constexpr auto kReadSpacing = 1000ms;
constexpr auto kStaticAfter = 400ms;
constexpr auto kStallAfter = 3000ms;
constexpr auto kReportWindow = 10000ms;

std::string state_text(const PadSetting& setting) {
  switch (setting.state) {
    case PadSetting::State::missing:
      return "没有 _proto_pad.txt → 用默认目标 0 kbps（写这个文件可现场调，不用重编）";
    case PadSetting::State::off: return "配置为 off → 保温关闭（静止期码流会掉回 300 B/s）";
    case PadSetting::State::number:
      return "按 _proto_pad.txt 的目标 " + std::to_string(setting.bytes_per_second / 125) + " kbps 保温";
    case PadSetting::State::invalid:
      return "!! _proto_pad.txt 里的内容认不出来（要写 off 或一个整数 kbps）→ 退回默认 0 kbps";
  }
  return {};
}

}  // namespace

PadSetting parse_pad_setting(const std::optional<std::string>& text) {
  if (!text) return {};
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = zembrik::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    if (lower_ascii(line) == "off") return {PadSetting::State::off, 0};
    const auto kbps = support::parse_unsigned(line, UINT64_MAX);
    if (!kbps) return {PadSetting::State::invalid, 0};
    const std::uint64_t rate = *kbps > kHighestPadRate / 125 ? kHighestPadRate : *kbps * 125;
    return {PadSetting::State::number, rate};
  }
  return {PadSetting::State::invalid, 0};
}

QueuedAccessUnit filler_unit(std::uint64_t bytes_per_second, desk_protocol::VideoCodec codec) {
  const std::uint64_t payload = std::min(bytes_per_second * 120 / 1000, kMostPayload);
  Packet bytes{0, 0, 0, 1};
  // H.264 filler data is type 12; HEVC's is type 38 in its two-byte header.
  if (codec == desk_protocol::VideoCodec::hevc)
    bytes.insert(bytes.end(), {0x4c, 0x01});
  else bytes.push_back(0x0c);
  bytes.insert(bytes.end(), payload, 0xff);
  return QueuedAccessUnit{{std::move(bytes)}, false, false};
}

KeepWarm::KeepWarm(std::filesystem::path file, ReadFile read, LogSink log)
    : file_(std::move(file)), read_(std::move(read)), log_(std::move(log)) {}

void KeepWarm::read_setting(Clock::time_point now) {
  if (last_read_ && now - *last_read_ < kReadSpacing) return;
  last_read_ = now;
  const PadSetting setting = parse_pad_setting(read_());
  const bool state_changed = !setting_ || setting_->state != setting.state;
  setting_ = setting;
  if (state_changed) log_("静止期保温：" + state_text(setting) + " —— 配置文件 " + file_.string());
}

void KeepWarm::step(const KeepWarmView& view, Clock::time_point now) {
  read_setting(now);
  const std::uint64_t rate = target();
  const bool due = rate >= 9 && view.queue && view.new_frames > 0 && view.last_change &&
                   now - *view.last_change >= kStaticAfter && view.last_byte_change &&
                   now - *view.last_byte_change < kStallAfter && (!last_filler_ || now - *last_filler_ >= kFillerSpacing);
  if (!due) return;
  last_filler_ = now;
  QueuedAccessUnit unit = filler_unit(rate, view.codec);
  const std::uint64_t size = unit.buffers[0].size();
  if (view.queue->try_put(std::move(unit))) {
    filler_bytes_ += size;
    ++filler_units_;
  } else {
    ++dropped_units_;
  }
  const auto report = [&](std::uint64_t kbps) {
    log_("静止期保温：实垫 " + std::to_string(kbps) + " kbps（" + std::to_string(filler_units_) + " 帧 / " +
         std::to_string(filler_bytes_) + " 字节，队列满丢弃 " + std::to_string(dropped_units_) + "）—— 目标 " +
         std::to_string(rate / 125) + " kbps");
  };
  if (!window_start_) {
    window_start_ = now;
    window_bytes_ = filler_bytes_;
    report(0);
  } else if (now - *window_start_ >= kReportWindow) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *window_start_).count();
    report((filler_bytes_ - window_bytes_) * 8 / static_cast<std::uint64_t>(ms));
    window_start_ = now;
    window_bytes_ = filler_bytes_;
  }
}

KeepWarm process_keep_warm(LogSink log) {
  auto file = support::exe_dir() / kPadSettingsName;
  KeepWarm::ReadFile read = [file]() -> std::optional<std::string> {
    auto read_back = platform::read_file_capped(file, support::kSettingsFileLimit);
    if (!read_back || read_back.value().too_large || !zembrik::is_utf8(read_back.value().bytes)) return std::nullopt;
    return std::move(read_back.value().bytes);
  };
  return KeepWarm(std::move(file), std::move(read), std::move(log));
}

}  // namespace quenlo::session
