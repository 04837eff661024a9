// The remote-desktop commands: viewer sessions, screen hosting and the virtual display driver.
#pragma once

#include <cstdint>

#include "bridge/command.h"

namespace corvix::desk {

const bridge::CommandTable& commands();

// The desktop host's main window as an X11 window: the parent of embedded viewers.
void on_main_window_ready(App& app, std::uint32_t x11_window);
// A viewer message that reached the main window: exit-fullscreen becomes the
// event "desk:exit-fullscreen".
void on_main_window_message(App& app, std::uint32_t message);

}  // namespace corvix::desk
