#include <array>

#include "bridge/commands.h"
#include "command_tables/all_commands.h"
#include "state/commands.h"

namespace corvix {

std::span<const bridge::CommandTable* const> resident_command_tables() {
  static const std::array tables{&bridge::commands(), &state::commands()};
  return tables;
}

}  // namespace corvix
