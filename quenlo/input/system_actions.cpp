#include "input/system_actions.h"

#include <cstdlib>

namespace quenlo::input {

namespace {

void take_absolute(const char* variable, std::filesystem::path& program) {
  const char* value = std::getenv(variable);
  if (value && std::filesystem::path(value).is_absolute()) program = value;
}

}  // namespace

SystemActionPrograms SystemActionPrograms::from_environment() {
  SystemActionPrograms programs;
  take_absolute("ZEMBRIK_LOGINCTL", programs.loginctl);
  take_absolute("ZEMBRIK_SYSTEMCTL", programs.systemctl);
  return programs;
}

std::vector<std::string> system_action_command(std::uint16_t action, const SystemActionPrograms& programs) {
  switch (action) {
    case 2: return {programs.loginctl.string(), "lock-session"};
    case 3: return {programs.systemctl.string(), "poweroff"};
    case 4: return {programs.systemctl.string(), "reboot"};
    default: return {};
  }
}

}  // namespace quenlo::input
