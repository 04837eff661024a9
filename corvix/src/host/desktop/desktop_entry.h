// The desktop window lives in a module of its own (GTK and WebKit are loaded
// only by the program that opens a window); the program finds its entry by name.
#pragma once

#include "core/app.h"
#include "bridge/assets.h"
#include "bridge/call.h"

namespace corvix::host {

inline constexpr const char* kDesktopModule = "corvix-desktop.so";
inline constexpr const char* kDesktopEntry = "corvix_desktop_main";

// The desktop program from start to end; the process exit code.
using DesktopEntry = int (*)(App& app, bridge::CallHandler handler, const bridge::Assets& assets);

}  // namespace corvix::host

extern "C" int corvix_desktop_main(corvix::App& app, corvix::bridge::CallHandler handler,
                                   const corvix::bridge::Assets& assets);
