// The Windows form of start at logon: a scheduled task made or deleted by a
// generated PowerShell script that also keeps the machine awake on mains
// power. Only the builders and the result reading live here; running the script
// is not supported on this platform, where an autostart entry takes its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/codec.h"
#include "core/base.h"

namespace corvix {

using record::Json;

inline constexpr std::string_view kUnattendedTaskName = "ZembrikShellUnattended";

// <temporary folder>/zembrik-autolaunch-<ms>.json
std::filesystem::path autolaunch_result_file(const std::filesystem::path& temporary_folder, std::int64_t unix_ms);

// "-Mode" enable|disable "-Out" <result file>
std::vector<std::string> autolaunch_script_arguments(bool enable, const std::filesystem::path& result_file);

// The text between single quotes, each "'" doubled.
std::string powershell_single_quoted(std::string_view text);

std::string autolaunch_script_text(std::string_view executable);

// The script's result file: its `log` when `ok` is true, else its `error`
// ("未知错误" when there is none).
Result<std::string> read_autolaunch_result(const Json& result);

// Always "not supported on this platform".
Result<std::string> run_autolaunch_script(bool enable);

}  // namespace corvix
