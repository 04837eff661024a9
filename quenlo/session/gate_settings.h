// The keyframe gate's tuning file "_proto_gate.txt": switches and cooldowns a
// person edits beside the executable; read at every pipeline build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/settings_file.h"

namespace quenlo::session {

inline constexpr std::string_view kGateSettingsName = "_proto_gate.txt";

struct GateSettings {
  bool spon = false;
  bool req = false;
  std::uint32_t feed_ms = 4000;
  std::uint32_t dup_ms = 0;
  std::uint32_t reqdup_ms = 1200;
  std::uint32_t sponmax_ms = 30000;
  std::uint32_t orphrefill_ms = 2000;
  std::uint32_t dupsend_ms = 30000;
  std::uint32_t feedfresh_ms = 1000;
  bool operator==(const GateSettings&) const = default;
};

struct GateSettingsRead {
  GateSettings settings;
  // What the settings line names as the source: no file, nothing recognised,
  // or the file.
  enum class Source { missing, unrecognised, file } source = Source::missing;
};

// The file's lines (none when it is missing); keys compared in lower case;
// values out of range or unparsable leave their key at its default, unknown
// keys are ignored.
GateSettingsRead parse_gate_settings(const std::optional<std::vector<support::SettingLine>>& lines);

// "IDR 闸：…", the line written once per process.
std::string gate_settings_line(const GateSettingsRead& read);

// Reads the file in `folder`; a file that cannot be read counts as missing.
GateSettingsRead read_gate_settings(const std::filesystem::path& folder);

}  // namespace quenlo::session
