// The environment variables and switch file that tune the encoder pipeline.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/settings_file.h"

namespace quenlo::session {

inline constexpr std::string_view kDiagSettingsName = "_proto_diag.txt";

// PROTO_SLOTS: unsigned decimal; none, bad, overflowing or 0 gives 3; at most 16.
std::size_t ring_depth_from(const std::optional<std::string>& text);

struct DiagSwitch {
  bool on = false;
  // "诊断开关：…", written once per process.
  std::string line;
};
// _proto_diag.txt's lines (none when the file is missing); the last
// recognised diag line decides.
DiagSwitch parse_diag_switch(const std::optional<std::vector<support::SettingLine>>& lines);

// An environment variable's value, none when unset.
std::optional<std::string> environment_value(const char* name);

}  // namespace quenlo::session
