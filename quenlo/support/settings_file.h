// The encoder settings file "_proto_enc.txt": "key = value" lines that a
// person edits while the agent runs; every reader reads the file afresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log_line.h"

namespace quenlo::support {

inline constexpr std::string_view kEncoderSettingsName = "_proto_enc.txt";
// A larger file counts as absent: the file holds a handful of lines.
inline constexpr std::uint64_t kSettingsFileLimit = 1 << 20;

struct SettingLine {
  std::string key;
  std::string value;
};

// The file's key/value lines in order: lines cut at line feeds (a carriage
// return before one dropped) and trimmed; empty lines, "#" comments and lines
// without "=" skipped; split at the first "=", key and value trimmed.
std::vector<SettingLine> parse_settings(std::string_view text);

struct SettingsText {
  std::vector<SettingLine> lines;
  std::int64_t modified_seconds = 0;
};

// None when the file is missing, unreadable, larger than the limit or not UTF-8.
std::optional<SettingsText> read_settings(const std::filesystem::path& path);

struct RateConfig {
  std::uint32_t bits_per_second;
  std::uint32_t gop_seconds;
  bool operator==(const RateConfig&) const = default;
};

class EncoderSettings {
 public:
  using Log = std::function<void(std::string_view)>;
  EncoderSettings(std::filesystem::path file, Log log, UnixClock clock);

  // bitrate_kbps and gop_sec, the last line of each deciding; the first call
  // reports what it found.
  RateConfig rate();
  std::optional<std::uint32_t> qvs_max();
  std::optional<std::uint32_t> qvs();
  // The first call reports the outcome.
  std::optional<std::uint32_t> qp();
  // Counts only while the file was saved within the last 24 hours.
  std::optional<std::uint32_t> scale();
  // Whether the stream channel may fall back to plain TCP.
  bool plain_fallback_allowed();

 private:
  std::optional<std::uint32_t> first_number(std::string_view key, std::uint32_t low, std::uint32_t high,
                                            const std::optional<SettingsText>& text) const;
  const SettingLine* first_line(std::string_view key, const std::optional<SettingsText>& text) const;

  std::filesystem::path file_;
  Log log_;
  UnixClock clock_;
  std::atomic<bool> rate_reported_{false};
  std::atomic<bool> qp_reported_{false};
};

// The process's settings: the file in the agent's folder, logged with log_line.
EncoderSettings& encoder_settings();

}  // namespace quenlo::support
