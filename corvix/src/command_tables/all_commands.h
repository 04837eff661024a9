// Every area's commands in the one table that both hosts dispatch to.
#pragma once

#include <span>

#include "bridge/registry.h"

namespace corvix {

// The tables the program holds itself: the bridge's and the state's.
std::span<const bridge::CommandTable* const> resident_command_tables();

// The other areas' tables, which the areas module holds, and their registry.
std::span<const bridge::CommandTable* const> area_command_tables();
const bridge::CommandRegistry& area_commands();

// Every command with its body linked in: both kinds of table joined.
const bridge::CommandRegistry& all_commands();

// The program's table: its own commands, and the areas' loaded on demand.
const bridge::CommandRegistry& program_commands();

}  // namespace corvix
