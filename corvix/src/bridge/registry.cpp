#include "bridge/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvix::bridge {

CommandRegistry::CommandRegistry(std::span<const CommandTable* const> tables) {
  for (const CommandTable* table : tables) commands_.insert(commands_.end(), table->begin(), table->end());
  std::sort(commands_.begin(), commands_.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  const auto twice = std::adjacent_find(commands_.begin(), commands_.end(),
                                        [](const Command& a, const Command& b) { return a.name == b.name; });
  if (twice != commands_.end()) {
    std::fprintf(stderr, "command `%.*s` is declared twice\n", static_cast<int>(twice->name.size()), twice->name.data());
    std::abort();
  }
}

const Command* CommandRegistry::find(std::string_view name) const {
  const auto found = std::lower_bound(commands_.begin(), commands_.end(), name,
                                      [](const Command& command, std::string_view key) { return command.name < key; });
  return found != commands_.end() && found->name == name ? &*found : nullptr;
}

}  // namespace corvix::bridge
