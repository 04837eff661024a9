// The commands of every area joined into one table, found by exact name.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "bridge/command.h"

namespace corvix::bridge {

class CommandRegistry {
 public:
  // The tables' commands by name; a name given twice is a programming error
  // and stops the program.
  explicit CommandRegistry(std::span<const CommandTable* const> tables);

  // The command of exactly this name; null for any other name.
  const Command* find(std::string_view name) const;
  // Every command, sorted by name.
  std::span<const Command> commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

}  // namespace corvix::bridge
