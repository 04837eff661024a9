// The program's side of the areas module (areas_entry.h): loading it once, by
// whichever thread needs it first, and the table entries of its commands,
// whose bodies run once it is loaded.
#pragma once

#include <string_view>

#include "bridge/command.h"
#include "core/app.h"
#include "core/base.h"
#include "host/areas/areas_entry.h"

namespace corvix::host {

// The module, loaded at the first call (beside the running program); an error
// of kind `unavailable` when it cannot be loaded, for this and every later call.
const Result<const Areas*>& areas();

// Starts loading the module on the blocking pool, once; returns at once.
void load_areas_soon(App& app);

// The entry of a command of the module: its body is looked up by name in the
// loaded module. One that runs on the delivering thread goes to the blocking
// pool while the module is not loaded yet.
bridge::Command on_demand_command(std::string_view name, bridge::Kind kind, bridge::Options options, bool raw);

// Every command of the module (a table generated from the module's own).
const bridge::CommandTable& on_demand_commands();

}  // namespace corvix::host
