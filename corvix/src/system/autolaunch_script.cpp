#include "system/autolaunch_script.h"

namespace corvix {

std::filesystem::path autolaunch_result_file(const std::filesystem::path& temporary_folder, std::int64_t unix_ms) {
  return temporary_folder / ("zembrik-autolaunch-" + std::to_string(unix_ms < 0 ? 0 : unix_ms) + ".json");
}

std::vector<std::string> autolaunch_script_arguments(bool enable, const std::filesystem::path& result_file) {
  return {"-Mode", enable ? "enable" : "disable", "-Out", result_file.string()};
}

std::string powershell_single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string autolaunch_script_text(std::string_view executable) {
  std::string script;
  script += "param([string]$Mode, [string]$Out)\n";
  script += "$ErrorActionPreference = 'Stop'\n";
  script += "function Invoke-Native {\n";
  script += "  param([string]$Exe, [string[]]$Arguments)\n";
  script += "  $previous = $ErrorActionPreference\n";
  script += "  $ErrorActionPreference = 'Continue'\n";
  script += "  & $Exe @Arguments *> $null\n";
  script += "  $code = $LASTEXITCODE\n";
  script += "  $ErrorActionPreference = $previous\n";
  script += "  return $code\n";
  script += "}\n";
  script += "$log = New-Object System.Collections.Generic.List[string]\n";
  script += "$tn = " + powershell_single_quoted(kUnattendedTaskName) + "\n";
  script += "$exe = " + powershell_single_quoted(executable) + "\n";
  script += "$result = $null\n";
  script += "try {\n";
  script += "  if ($Mode -eq 'enable') {\n";
  script += "    $tr = '\"' + $exe + '\"'\n";
  script += "    $c = Invoke-Native 'schtasks' @('/Create', '/TN', $tn, '/TR', $tr, '/SC', 'ONLOGON', '/RL', 'HIGHEST', '/F')\n";
  script += "    if ($c -ne 0) { throw \"schtasks create exit $c\" }\n";
  script += "    $log.Add('task:created')\n";
  script += "    try { powercfg /change standby-timeout-ac 0; $log.Add('power:standby-ac-0') } catch { $log.Add('power:standby-skip') }\n";
  script += "    try { powercfg /change hibernate-timeout-ac 0; $log.Add('power:hibernate-ac-0') } catch { $log.Add('power:hibernate-skip') }\n";
  script += "  } else {\n";
  script += "    Invoke-Native 'schtasks' @('/Delete', '/TN', $tn, '/F') | Out-Null\n";
  script += "    $log.Add('task:deleted')\n";
  script += "  }\n";
  script += "  $result = [ordered]@{ ok = $true; mode = $Mode; log = ($log -join ',') }\n";
  script += "} catch {\n";
  script += "  $result = [ordered]@{ ok = $false; mode = $Mode; error = $_.Exception.Message; log = ($log -join ',') }\n";
  script += "}\n";
  script += "$json = $result | ConvertTo-Json -Compress\n";
  script += "[System.IO.File]::WriteAllText($Out, $json, (New-Object System.Text.UTF8Encoding($false)))\n";
  script += "if ($result.ok) { exit 0 } else { exit 1 }\n";
  return script;
}

Result<std::string> read_autolaunch_result(const Json& result) {
  if (!result.is_object()) return Error{"未知错误"};
  const auto log = result.find("log");
  const auto ok = result.find("ok");
  if (ok != result.end() && ok->is_boolean() && ok->get<bool>())
    return log != result.end() && log->is_string() ? log->get<std::string>() : std::string();
  const auto error = result.find("error");
  if (error != result.end() && error->is_string()) return Error{error->get<std::string>()};
  return Error{"未知错误"};
}

Result<std::string> run_autolaunch_script(bool) { return Error{"not supported on this platform"}; }

}  // namespace corvix
