// svc-install, svc-uninstall, svc-start and svc-stop: the agent's service as
// a systemd unit, driven through systemctl.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlo::service {

inline constexpr std::string_view kServiceName = "ZembrikDeskProto";
inline constexpr std::string_view kServiceDisplayName = "Zembrik桌面原型服务";

struct SystemdPlaces {
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  std::filesystem::path unit_folder = "/etc/systemd/system";
  std::filesystem::path push_target;  // the push-target file
  // ZEMBRIK_SYSTEMCTL, ZEMBRIK_SYSTEMD_UNIT_DIR and ZEMBRIK_PUSH_TARGET_FILE
  // replace the defaults (tests point them at stand-ins).
  static SystemdPlaces from_environment();
  std::filesystem::path unit_file() const;
};

// The unit's text: demand start (no [Install] section), run as root.
std::string unit_text(const std::filesystem::path& executable);

zembrik::Status svc_install(const SystemdPlaces& places, const std::filesystem::path& executable,
                            std::optional<std::string> push_target, std::ostream& out);
zembrik::Status svc_uninstall(const SystemdPlaces& places, std::ostream& out);
zembrik::Status svc_start(const SystemdPlaces& places, std::ostream& out);
zembrik::Status svc_stop(const SystemdPlaces& places, std::ostream& out);

}  // namespace quenlo::service
