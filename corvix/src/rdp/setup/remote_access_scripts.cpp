#include "rdp/setup/remote_access_scripts.h"

#include <cctype>

#include "base/record/outside_json.h"
#include "system/autolaunch_script.h"

namespace corvix::rdp::setup {

namespace {

constexpr std::string_view kUnsupported = "not supported on this platform";

std::string text_field(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool true_field(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The helpers both scripts begin with.
std::string script_prologue(std::string_view parameters) {
  std::string s;
  s += "param(" + std::string(parameters) + ")\n";
  s += "$ErrorActionPreference = 'Stop'\n";
  s += "function Invoke-Native {\n";
  s += "  param([string]$Exe, [string[]]$Arguments)\n";
  s += "  $previous = $ErrorActionPreference\n";
  s += "  $ErrorActionPreference = 'Continue'\n";
  s += "  & $Exe @Arguments *> $null\n";
  s += "  $code = $LASTEXITCODE\n";
  s += "  $ErrorActionPreference = $previous\n";
  s += "  return $code\n";
  s += "}\n";
  s += "$steps = New-Object System.Collections.Generic.List[string]\n";
  s += "function Write-Result($Value) {\n";
  s += "  $json = $Value | ConvertTo-Json -Compress\n";
  s += "  [System.IO.File]::WriteAllText($Out, $json, (New-Object System.Text.UTF8Encoding($false)))\n";
  s += "}\n";
  return s;
}

}  // namespace

const ScriptOperation& enable_operation() {
  static const ScriptOperation op{ScriptOperation::Script::remote_desktop, {"-Mode", "rdp"}, 45,
                                  "bootstrap.ps.log", "zembrik-rdp-out", "rdp_enable_failed"};
  return op;
}

const ScriptOperation& repair_operation() {
  static const ScriptOperation op{ScriptOperation::Script::remote_desktop, {"-Mode", "repair"}, 10,
                                  "repair.ps.log", "zembrik-rdp-repair-out", "rdp_repair_failed"};
  return op;
}

const ScriptOperation& teardown_operation() {
  static const ScriptOperation op{ScriptOperation::Script::teardown, {"-Account", std::string(kRemoteAccount)}, 10,
                                  "teardown.ps.log", "zembrik-teardown-out", "teardown_failed"};
  return op;
}

std::filesystem::path temp_file_path(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view extension, std::int64_t unix_ms) {
  return folder / (std::string(stem) + "-" + std::to_string(unix_ms < 0 ? 0 : unix_ms) + std::string(extension));
}

std::vector<std::string> script_arguments(const ScriptOperation& operation, const std::filesystem::path& result_file) {
  std::vector<std::string> arguments = operation.arguments_before_out;
  arguments.push_back("-Out");
  arguments.push_back(result_file.string());
  return arguments;
}

Status check_script_arguments(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "-Out") continue;
    if (i + 1 == arguments.size()) return Error{"-Out 后面没有跟路径：PowerShell 会报 MissingArgument 且一行都不执行"};
    return {};
  }
  return Error{"脚本参数缺少 -Out（脚本不知道把结果写到哪）"};
}

std::string remote_desktop_script_text() {
  std::string s = script_prologue("[string]$Mode, [string]$Out");
  s += "$watch = [System.Diagnostics.Stopwatch]::StartNew()\n";
  s += "function Mark([string]$Step) {\n";
  s += "  $steps.Add($Step)\n";
  s += "  Write-Output ('[' + $watch.ElapsedMilliseconds + ' ms] ' + $Step)\n";
  s += "}\n";
  s += "Mark 'script:start'\n";
  s += "try { Write-Result ([ordered]@{ ok = $false; error = 'interrupted before result'; log = '' }) } catch { }\n";
  s += "Mark 'script:armed'\n";
  s += "$rule = " + powershell_single_quoted(kFirewallRule) + "\n";
  s += "$listening = $false\n";
  s += "try {\n";
  s += "  if ($Mode -eq 'repair') { Mark 'mode:repair' } else { Mark 'mode:rdp' }\n";
  s += "  Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Terminal Server' "
       "-Name 'fDenyTSConnections' -Value 0 -Type DWord\n";
  s += "  Mark 'rdp:enabled'\n";
  s += "  Mark 'firewall:deleting'\n";
  s += "  Invoke-Native 'netsh' @('advfirewall', 'firewall', 'delete', 'rule', \"name=$rule\") | Out-Null\n";
  s += "  Mark 'firewall:adding'\n";
  s += "  Invoke-Native 'netsh' @('advfirewall', 'firewall', 'add', 'rule', \"name=$rule\", 'dir=in', "
       "'action=allow', 'protocol=TCP', 'localport=3389') | Out-Null\n";
  s += "  Mark 'firewall:allowed'\n";
  s += "  Mark 'service:setting'\n";
  s += "  try { Set-Service -Name 'TermService' -StartupType Manual } catch { }\n";
  s += "  Mark 'service:starting'\n";
  s += "  try { Start-Service -Name 'TermService' } catch { }\n";
  s += "  Mark 'service:started'\n";
  s += "  Start-Sleep -Milliseconds 300\n";
  s += "  try { $listening = [bool](Get-NetTCPConnection -LocalPort 3389 -State Listen -ErrorAction Stop) } "
       "catch { $listening = $false }\n";
  s += "  Mark ('listening:' + $listening)\n";
  s += "  Mark 'script:done'\n";
  s += "  $result = [ordered]@{ ok = $true; account = ''; listening = $listening; log = ($steps -join ',') }\n";
  s += "} catch {\n";
  s += "  $result = [ordered]@{ ok = $false; account = ''; listening = $false; error = $_.Exception.Message; "
       "log = ($steps -join ',') }\n";
  s += "}\n";
  s += "try { Write-Result $result } catch { exit 3 }\n";
  s += "if ($result.ok) { exit 0 } else { exit 1 }\n";
  return s;
}

std::string teardown_script_text() {
  std::string s = script_prologue("[string]$Account, [string]$Out");
  s += "try {\n";
  s += "  $code = Invoke-Native 'net' @('user', $Account, '/delete')\n";
  s += "  if ($code -eq 0) { $steps.Add('account:deleted') } else { $steps.Add('account:missing') }\n";
  s += "  $result = [ordered]@{ ok = $true; account = $Account; log = ($steps -join ',') }\n";
  s += "} catch {\n";
  s += "  $result = [ordered]@{ ok = $false; account = $Account; error = $_.Exception.Message; "
       "log = ($steps -join ',') }\n";
  s += "}\n";
  s += "Write-Result $result\n";
  s += "if ($result.ok) { exit 0 } else { exit 1 }\n";
  return s;
}

std::string launcher_text(const std::filesystem::path& script, const std::vector<std::string>& arguments) {
  std::string list = powershell_single_quoted(script.string());
  for (const std::string& argument : arguments) list += ", " + powershell_single_quoted(argument);
  std::string s;
  s += "$ErrorActionPreference = 'Stop'\n";
  s += "$p = Start-Process -FilePath 'powershell.exe' -Verb RunAs -Wait -PassThru -WindowStyle Hidden `\n";
  s += "  -ArgumentList @('-NoProfile','-NoLogo','-ExecutionPolicy','Bypass','-File', " + list + ")\n";
  s += "exit $p.ExitCode\n";
  return s;
}

std::string script_file_bytes(std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }

std::string archived_script_name(std::string_view log_name) {
  std::string name(log_name);
  constexpr std::string_view from = ".ps.log", to = ".last.ps1";
  for (auto at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
    name.replace(at, from.size(), to);
  return name;
}

std::string timed_out_text(int limit_seconds, bool elevating, std::string_view powershell_log) {
  std::string detail;
  if (elevating) {
    detail = "多半卡在没人点的提权确认上";
  } else {
    std::optional<std::string> last;
    while (!powershell_log.empty()) {
      const auto end = powershell_log.find('\n');
      std::string_view line = powershell_log.substr(0, end);
      powershell_log = end == std::string_view::npos ? std::string_view{} : powershell_log.substr(end + 1);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
      const auto mark = line.find("] ");
      if (line.starts_with("[") && mark != std::string_view::npos) last = std::string(line.substr(mark + 2));
    }
    detail = last ? "最后完成到 " + *last : "脚本一行进度都没打出来，卡在 PowerShell 启动或第一个系统调用上";
  }
  return "脚本执行超过 " + std::to_string(limit_seconds) + " 秒，已中止（" + detail + "）";
}

Result<Json> run_result(int exit_code, const std::optional<std::string>& result_file, bool elevating) {
  if (!result_file) {
    if (elevating) return Error{exit_code != 0 ? "elevation_cancelled" : "elevated_no_result"};
    return Error{"script_failed_" + std::to_string(exit_code)};
  }
  auto parsed = record::parse_outside_json(*result_file);
  if (!parsed) return Error{"解析结果失败: " + parsed.error()};
  return parsed;
}

Result<RemoteAccessResult> remote_access_result(const ScriptOperation& operation, const Json& result) {
  if (!result.is_object() || !true_field(result, "ok")) {
    if (result.is_object())
      if (const auto error = result.find("error"); error != result.end() && error->is_string())
        return Error{error->get<std::string>()};
    return Error{operation.fallback_error};
  }
  RemoteAccessResult out;
  out.ok = true;
  out.log = text_field(result, "log");
  if (operation.script == ScriptOperation::Script::teardown)
    out.account = text_field(result, "account");
  else
    out.listening = true_field(result, "listening");
  return out;
}

RemoteAccessResult bootstrap_result(const Result<RemoteAccessResult>& enabled) {
  if (enabled) {
    RemoteAccessResult out;
    out.ok = true;
    out.listening = enabled.value().listening;
    out.log = enabled.value().log;
    return out;
  }
  RemoteAccessResult out;
  out.ok = true;
  out.log = "远程桌面未开成:" + enabled.error();
  return out;
}

Result<Json> run_elevated_script(std::string_view, const std::vector<std::string>& arguments,
                                 const std::filesystem::path&, bool, int, std::string_view) {
  if (Status checked = check_script_arguments(arguments); !checked) return checked.failure();
  return Error{std::string(kUnsupported)};
}

Result<RemoteAccessResult> enable_remote_desktop() { return Error{"enabling Remote Desktop is " + std::string(kUnsupported)}; }
Result<RemoteAccessResult> repair_remote_desktop() { return Error{"repairing Remote Desktop is " + std::string(kUnsupported)}; }
Result<RemoteAccessResult> teardown_remote_access() {
  return Error{"removing the remote-access account is " + std::string(kUnsupported)};
}
RemoteAccessResult bootstrap_remote_access() { return bootstrap_result(enable_remote_desktop()); }

}  // namespace corvix::rdp::setup
