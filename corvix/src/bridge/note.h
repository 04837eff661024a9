// Notes: calls that a page sends without waiting for an answer (the
// acknowledgements of terminal output), over a channel that has no reply of
// its own: the headless host's event socket, the desktop window's message
// handler.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "bridge/call.h"

namespace corvix::bridge {

using NoteCommands = std::set<std::string, std::less<>>;

// The commands that the page sends as notes.
inline const NoteCommands kPageNoteCommands{"terminal_ack"};

// Longest note taken.
inline constexpr std::size_t kMaxNote = 4 << 10;

// {"command": NAME, "payload": {...}} with NAME one of `commands` goes to
// `handler` as a call whose failed answer is only logged. Anything else is
// logged and dropped: false.
bool take_note(std::string_view text, const NoteCommands& commands, const CallHandler& handler);

}  // namespace corvix::bridge
