#include "command_tables/all_commands.h"

#include <vector>

namespace corvix {

namespace {

std::vector<const bridge::CommandTable*> joined(std::span<const bridge::CommandTable* const> first,
                                                std::span<const bridge::CommandTable* const> second) {
  std::vector<const bridge::CommandTable*> tables(first.begin(), first.end());
  tables.insert(tables.end(), second.begin(), second.end());
  return tables;
}

}  // namespace

const bridge::CommandRegistry& all_commands() {
  static const bridge::CommandRegistry registry(joined(resident_command_tables(), area_command_tables()));
  return registry;
}

}  // namespace corvix
