// The end of the program: the quit command and what runs when the main window
// is destroyed.
#pragma once

#include <chrono>
#include <functional>

namespace corvix {

class App;

namespace quit {

inline constexpr std::chrono::milliseconds kQuitLimit{3000};

// Closes every session of one kind of remote connection and calls `done` once
// when it has finished, from any thread. The session tables register theirs.
using SessionCloser = std::function<void(std::function<void()> done)>;
void add_session_closer(App& app, SessionCloser closer);

// app_confirm_close: ends the local terminals, writes the pending command
// history, then gives the registered closers at most `limit` before the
// program exits with code 0. Returns at once.
void confirm_close(App& app, std::chrono::milliseconds limit = kQuitLimit);

// The main window is gone: ends the local terminals, closes the session logs
// and recordings, and writes the pending command history.
void on_main_window_destroyed(App& app);

}  // namespace quit
}  // namespace corvix
