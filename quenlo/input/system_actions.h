// The viewer's system actions on this machine: show the desktop, lock the
// session, power off and restart. The programs are started by absolute path
// with an argument vector; ZEMBRIK_LOGINCTL and ZEMBRIK_SYSTEMCTL replace
// their paths (tests point them at stand-ins) and must be absolute too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenlo::input {

struct SystemActionPrograms {
  std::filesystem::path loginctl = "/usr/bin/loginctl";
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  static SystemActionPrograms from_environment();
};

// The program and its arguments for actions 2 to 4; empty for the others.
std::vector<std::string> system_action_command(std::uint16_t action, const SystemActionPrograms& programs);

}  // namespace quenlo::input
