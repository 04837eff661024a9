// The RDP tab commands: the outside client's window in the tab.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/command.h"

namespace corvix::rdp {

const bridge::CommandTable& commands();

// The desktop host's main window as an X11 window: the parent of embedded clients.
void on_main_window_ready(App& app, std::uint32_t x11_window);
// Closing a tab ends its RDP client, when it has one.
void stop_session(App& app, const std::string& tab_id);

}  // namespace corvix::rdp
