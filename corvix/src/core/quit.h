// The end of the program: the quit command and what runs when the main window
// is destroyed.
#pragma once

#include <chrono>
#include <functional>

namespace corvix {

class App;

namespace quit {

inline constexpr std::chrono::milliseconds kQuitLimit{3000};

// What the program's end means to a service that registered a step.
enum class Ending { quit, window_destroyed };
using EndStep = std::function<void(Ending)>;
// The services that own sessions or pending writes register a step when they
// are made; steps run once per ending, the last registered first.
void add_end_step(App& app, EndStep step);

// Closes every session of one kind of remote connection and calls `done` once
// when it has finished, from any thread. The session tables register theirs.
using SessionCloser = std::function<void(std::function<void()> done)>;
void add_session_closer(App& app, SessionCloser closer);

// app_confirm_close: runs the end steps (local terminals end, the pending
// command history is written), then gives the registered closers at most
// `limit` before the program exits with code 0. Returns at once.
void confirm_close(App& app, std::chrono::milliseconds limit = kQuitLimit);

// The main window is gone: runs the end steps (local terminals end, session
// logs and recordings close, the pending command history is written).
void on_main_window_destroyed(App& app);

}  // namespace quit
}  // namespace corvix
