// The virtual display driver. Linux has none: the status says unsupported,
// install and removal refuse; the script texts, argument lists and result
// readers that drive the driver's tools are built here all the same.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "desk/records.h"

namespace corvix::desk {

inline constexpr std::string_view kVddDriverName = "Virtual Display Driver";
inline constexpr std::string_view kVddFriendlyName = "ZembrikShell DisPlay Driver";
inline constexpr std::string_view kVddHardwareId = "Root\\MttVDD";
inline constexpr std::string_view kVddAutoOffContent = "user removed virtual display\n";

// "$_.FriendlyName -eq '<name>'" for each of the two known names; any other name is dropped.
std::vector<std::string> vdd_name_filter(const std::vector<std::string>& names);
// "(<clause> -or <clause>)".
std::string vdd_device_filter();

// The device queries' scripts.
std::string vdd_count_present_script();
std::string vdd_count_disabled_script();
std::string vdd_present_instance_ids_script();
std::string vdd_all_instance_ids_script();
// PowerShell's argument vector for one script.
std::vector<std::string> vdd_powershell_arguments(const std::string& script);
// "/enable-device" or "/disable-device", or "/remove-device", and the id.
std::vector<std::string> pnputil_switch_arguments(bool enabled, const std::string& instance_id);
std::vector<std::string> pnputil_remove_arguments(const std::string& instance_id);
std::vector<std::string> nefcon_install_arguments(const std::string& inf_path);

// A count answer: an unsigned 32-bit decimal (optional leading "+") above 0.
bool vdd_count_positive(std::string_view output);
// The ';'-separated ids, trimmed, empty pieces dropped.
std::vector<std::string> vdd_split_instance_ids(std::string_view output);
// The six lines that import the catalogue's publisher certificates.
std::string vdd_import_certificates_script(const std::string& catalogue_path);
// The driver settings file: UTF-8 with CR LF line ends.
std::string vdd_settings_xml();

std::filesystem::path vdd_auto_off_path();
bool vdd_auto_off_set();
void vdd_auto_off_write(bool on);

// Here: supported false, the elevation and the auto-off flag as they are.
VddStatus vdd_status_here();
Result<std::string> vdd_install_driver();
Result<std::string> vdd_remove_driver();
// The monitor checks of the hosting start; no virtual display here.
bool vdd_monitor_active();

}  // namespace corvix::desk
