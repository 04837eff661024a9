// The benchmark's painter: a moving pattern over the whole screen, repainted
// 60 times a second so that every picture differs from the one before.
#pragma once

#include <string>

namespace quenlo::bench {

// Paints on `display` until the process is ended; returns an exit status.
int run_screen_painter(const std::string& display);

}  // namespace quenlo::bench
