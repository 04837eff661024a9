#include "desk/vdd.h"

#include <charconv>
#include <system_error>

#include "core/data_dir.h"
#include "desk/viewer_launch.h"
#include "platform/files.h"
#include "platform/process.h"

namespace corvix::desk {

namespace {

constexpr std::string_view kNotSupported = "virtual display driver: not supported on this platform";

std::string query(std::string_view condition, std::string_view tail) {
  return "(Get-PnpDevice -Class Display -ErrorAction SilentlyContinue | Where-Object { " + vdd_device_filter() +
         std::string(condition) + " }" + std::string(tail);
}

}  // namespace

std::vector<std::string> vdd_name_filter(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names)
    if (name == kVddDriverName || name == kVddFriendlyName) out.push_back("$_.FriendlyName -eq '" + name + "'");
  return out;
}

std::string vdd_device_filter() {
  std::string joined;
  for (const auto& clause : vdd_name_filter({std::string(kVddDriverName), std::string(kVddFriendlyName)}))
    joined += (joined.empty() ? "" : " -or ") + clause;
  return "(" + joined + ")";
}

std::string vdd_count_present_script() { return query(" -and $_.Present -eq $true", " | Measure-Object).Count"); }

std::string vdd_count_disabled_script() {
  return query(" -and $_.Present -eq $true -and $_.Problem -eq 'CM_PROB_DISABLED'", " | Measure-Object).Count");
}

std::string vdd_present_instance_ids_script() {
  return query(" -and $_.Present -eq $true", " | Select-Object -ExpandProperty InstanceId) -join ';'");
}

std::string vdd_all_instance_ids_script() { return query("", " | Select-Object -ExpandProperty InstanceId) -join ';'"); }

std::vector<std::string> vdd_powershell_arguments(const std::string& script) {
  return {"-NoProfile", "-NoLogo", "-ExecutionPolicy", "Bypass", "-Command", script};
}

std::vector<std::string> pnputil_switch_arguments(bool enabled, const std::string& instance_id) {
  return {enabled ? "/enable-device" : "/disable-device", instance_id};
}

std::vector<std::string> pnputil_remove_arguments(const std::string& instance_id) { return {"/remove-device", instance_id}; }

std::vector<std::string> nefcon_install_arguments(const std::string& inf_path) {
  return {"install", inf_path, std::string(kVddHardwareId)};
}

bool vdd_count_positive(std::string_view output) {
  const std::string text = trim(output);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() && value > 0;
}

std::vector<std::string> vdd_split_instance_ids(std::string_view output) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = output.find(';', start);
    const std::string piece = trim(output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty()) out.push_back(piece);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string vdd_import_certificates_script(const std::string& catalogue_path) {
  std::string quoted;
  for (const char c : catalogue_path) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "$catBytes=[System.IO.File]::ReadAllBytes('" + quoted + "')\n" +
         "$certs=New-Object System.Security.Cryptography.X509Certificates.X509Certificate2Collection\n"
         "$certs.Import($catBytes)\n"
         "$n=0\n"
         "foreach($c in $certs){$tmp=Join-Path $env:TEMP ($c.Thumbprint+'.cer');[System.IO.File]::WriteAllBytes($tmp,"
         "$c.Export([System.Security.Cryptography.X509Certificates.X509ContentType]::Cert));Import-Certificate -FilePath "
         "$tmp -CertStoreLocation Cert:\\LocalMachine\\TrustedPublisher | Out-Null;$n++}\n"
         "Write-Output \"$n\"";
}

std::string vdd_settings_xml() {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<vdd_settings>\r\n";
  x += "  <monitors>\r\n    <count>1</count>\r\n  </monitors>\r\n";
  x += "  <gpu>\r\n    <friendlyname>default</friendlyname>\r\n  </gpu>\r\n";
  x += "  <global>\r\n";
  for (const int rate : {60, 90, 120, 144, 165, 244})
    x += "    <g_refresh_rate>" + std::to_string(rate) + "</g_refresh_rate>\r\n";
  x += "  </global>\r\n  <resolutions>\r\n";
  struct Mode {
    int w, h, hz;
  };
  for (const Mode m : {Mode{1920, 1080, 60}, Mode{1366, 768, 60}, Mode{1600, 900, 60}, Mode{2560, 1440, 60},
                       Mode{1280, 720, 60}, Mode{3840, 2160, 30}, Mode{800, 600, 60}})
    x += "    <resolution>\r\n      <width>" + std::to_string(m.w) + "</width>\r\n      <height>" + std::to_string(m.h) +
         "</height>\r\n      <refresh_rate>" + std::to_string(m.hz) + "</refresh_rate>\r\n    </resolution>\r\n";
  x += "  </resolutions>\r\n  <options>\r\n";
  for (const auto& [name, on] : {std::pair{"CustomEdid", false}, {"PreventSpoof", false}, {"EdidCeaOverride", false},
                                 {"HardwareCursor", true}, {"SDR10bit", false}, {"HDRPlus", false}, {"logging", false},
                                 {"debuglogging", false}})
    x += std::string("    <") + name + ">" + (on ? "true" : "false") + "</" + name + ">\r\n";
  x += "  </options>\r\n</vdd_settings>\r\n";
  return x;
}

std::filesystem::path vdd_auto_off_path() { return store::data_dir() / "vdd" / "auto-off.flag"; }

bool vdd_auto_off_set() {
  std::error_code error;
  return std::filesystem::exists(vdd_auto_off_path(), error);
}

void vdd_auto_off_write(bool on) {
  const auto path = vdd_auto_off_path();
  std::error_code error;
  if (!on) {
    std::filesystem::remove(path, error);
    return;
  }
  if (platform::make_private_dir(path.parent_path())) (void)platform::write_file_atomic(path, kVddAutoOffContent);
}

VddStatus vdd_status_here() {
  VddStatus status;
  status.supported = false;
  status.elevated = platform::is_elevated();
  status.auto_disabled = vdd_auto_off_set();
  return status;
}

Result<std::string> vdd_install_driver() { return Error{std::string(kNotSupported)}; }
Result<std::string> vdd_remove_driver() { return Error{std::string(kNotSupported)}; }
bool vdd_monitor_active() { return false; }

}  // namespace corvix::desk
