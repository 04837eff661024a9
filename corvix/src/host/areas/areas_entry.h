// The areas whose libraries are large to load (SSH, TLS, ICU, X11) live in a
// module of their own, which the program loads at the first call that needs
// it: the program answers before it loads them. The program lists the
// module's commands by name (on_demand.h); the module holds their bodies.
#pragma once

#include <string>

#include "bridge/registry.h"
#include "core/app.h"

namespace corvix::host {

inline constexpr const char* kAreasModule = "corvix-areas.so";
inline constexpr const char* kAreasEntry = "corvix_areas";

struct Areas {
  // The areas' commands, bodies included.
  const bridge::CommandRegistry& (*commands)();
  // What the desktop program runs beside its window: this machine as a device
  // of the account, its screen hosting and the relay's tunnel agent.
  void (*start_device_services)(App& app);
  // The account service's host name.
  std::string (*service_host)();
};

using AreasEntry = const Areas* (*)();

}  // namespace corvix::host

extern "C" const corvix::host::Areas* corvix_areas();
