// The agent process's one display follow: the display state files in the
// agent's folder, the modes of the X display through RandR.
#pragma once

#include <memory>

#include "session/display_follow.h"

namespace quenlo::display {

// RandR on DISPLAY; without it, modes that answer every call with the reason.
std::unique_ptr<session::DisplayModes> open_display_modes();

// Made at the first call; lives for the process.
session::DisplayFollow& process_display_follow();

// The input channel's explicit resolution requests go to the process's
// display follow.
void install_explicit_resolution_handler();

}  // namespace quenlo::display
