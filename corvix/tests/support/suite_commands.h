// The command table that a suite's tests dispatch to (TerminalTest's
// dispatcher): each suite defines suite_commands() once, with the tables of
// the areas it tests (a suite_commands.cpp beside its tests, through
// registry_of), or links corvix_all_suite_commands for every area's table.
#pragma once

#include <array>

#include "bridge/registry.h"

namespace corvix::testing {

const bridge::CommandRegistry& suite_commands();

// One registry of these tables, made at the first call.
template <const bridge::CommandTable& (*... tables)()>
const bridge::CommandRegistry& registry_of() {
  static const std::array<const bridge::CommandTable*, sizeof...(tables)> list{&tables()...};
  static const bridge::CommandRegistry registry(list);
  return registry;
}

}  // namespace corvix::testing
