#include <vector>

#include "command_tables/all_commands.h"
#include "host/areas/on_demand.h"

namespace corvix {

const bridge::CommandRegistry& program_commands() {
  static const bridge::CommandRegistry registry = [] {
    const auto resident = resident_command_tables();
    std::vector<const bridge::CommandTable*> tables(resident.begin(), resident.end());
    tables.push_back(&host::on_demand_commands());
    return bridge::CommandRegistry(tables);
  }();
  return registry;
}

}  // namespace corvix
