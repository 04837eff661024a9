#include "bridge/note.h"

#include "base/log.h"

namespace corvix::bridge {

bool take_note(std::string_view text, const NoteCommands& commands, const CallHandler& handler) {
  const Json note =
      text.size() > kMaxNote || nests_too_deep(text) ? Json() : Json::parse(text, nullptr, false);
  const Json* command = note.is_object() && note.contains("command") ? &note["command"] : nullptr;
  const auto payload = note.is_object() ? note.find("payload") : note.end();
  if (!command || !command->is_string() || !commands.contains(command->get<std::string>()) ||
      (payload != note.end() && !payload->is_object())) {
    log::warn("host", "a note that is not a call of a note command was ignored");
    return false;
  }
  Call call;
  call.command = command->get<std::string>();
  call.payload = payload != note.end() ? *payload : Json::object();
  call.reply = [name = call.command](Answer answer) {
    if (answer.outcome != Outcome::ok) log::warn("host", "the note " + name + " failed: " + answer.json);
  };
  handler(std::move(call));
  return true;
}

}  // namespace corvix::bridge
