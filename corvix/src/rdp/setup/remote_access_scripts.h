// Switching Remote Desktop on for this machine, repairing it and removing the
// remote-access account: elevated PowerShell scripts on Windows. Here the
// operations answer "not supported on this platform"; the script texts, the
// launcher, the run's file names and the reading of results are built and
// kept for a Windows form of the runner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/codec.h"
#include "core/base.h"
#include "system/records.h"

namespace corvix::rdp::setup {

using record::Json;

inline constexpr std::string_view kFirewallRule = "ZembrikShell Remote Desktop";
inline constexpr std::string_view kRemoteAccount = "ZembrikShellRDP";

struct ScriptOperation {
  enum class Script { remote_desktop, teardown };
  Script script;
  std::vector<std::string> arguments_before_out;  // followed by "-Out" and the result file
  int limit_seconds;
  std::string log_name;
  std::string result_stem;
  std::string fallback_error;
};

const ScriptOperation& enable_operation();
const ScriptOperation& repair_operation();
const ScriptOperation& teardown_operation();

// <folder>/<stem>-<unix ms><extension>, the stamp 0 before the epoch.
std::filesystem::path temp_file_path(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view extension, std::int64_t unix_ms);
std::vector<std::string> script_arguments(const ScriptOperation& operation, const std::filesystem::path& result_file);
// One argument is exactly "-Out" and a path follows it.
Status check_script_arguments(const std::vector<std::string>& arguments);

std::string remote_desktop_script_text();
std::string teardown_script_text();
// The script run through an elevation prompt; exits with the script's code.
std::string launcher_text(const std::filesystem::path& script, const std::vector<std::string>& arguments);
// UTF-8 with a byte-order mark, as PowerShell wants its script files.
std::string script_file_bytes(std::string_view text);
// The log name with every ".ps.log" turned into ".last.ps1".
std::string archived_script_name(std::string_view log_name);

// The text of a run that ran past its time, from what its log shows.
std::string timed_out_text(int limit_seconds, bool elevating, std::string_view powershell_log);
// The JSON of the result file of a run that ended with `exit_code`.
Result<Json> run_result(int exit_code, const std::optional<std::string>& result_file, bool elevating);
// The operation's result from the script's JSON.
Result<RemoteAccessResult> remote_access_result(const ScriptOperation& operation, const Json& result);
// Enabling folded into a result that is always ok.
RemoteAccessResult bootstrap_result(const Result<RemoteAccessResult>& enabled);

Result<Json> run_elevated_script(std::string_view script, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& result_file, bool elevate, int limit_seconds,
                                 std::string_view log_name);
Result<RemoteAccessResult> enable_remote_desktop();
Result<RemoteAccessResult> repair_remote_desktop();
Result<RemoteAccessResult> teardown_remote_access();
RemoteAccessResult bootstrap_remote_access();

}  // namespace corvix::rdp::setup
