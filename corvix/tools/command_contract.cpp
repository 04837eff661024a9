// Writes the command contract as the TypeScript module that the front end
// builds on: every command's name, how it runs and its arguments in order
// (a type name, "?" when optional) and their types as one object; what each
// command answers and what each event carries, with the records they hold as interfaces.
// Usage: command_contract [OUTPUT]
#include <fstream>
#include <iostream>
#include <cctype>
#include <sstream>
#include <string>

#include "command_tables/all_commands.h"
#include "command_tables/all_events.h"
#include "contract_types.h"

namespace {

// "terminal:output" -> TERMINAL_OUTPUT
std::string event_key(std::string_view name) {
  std::string key;
  for (const char c : name) key += (c == ':' || c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::string arguments_of(const corvix::bridge::Command& command) {
  std::ostringstream out;
  const auto arguments = command.arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i)
    out << (i ? ", " : " ") << arguments[i].name << ": '" << arguments[i].type << (arguments[i].optional ? "?" : "")
        << "'";
  out << (arguments.empty() ? "" : " ");
  return out.str();
}

zembrik::Result<std::string> contract() {
  corvix::tools::TypeScriptTypes types;
  std::ostringstream commands, arguments, results, events, payloads;
  for (const auto& command : corvix::all_commands().commands()) {
    commands << "  " << command.name << ": { kind: '" << corvix::bridge::kind_name(command.kind) << "'";
    if (command.raw) commands << ", raw: true";
    commands << ", args: {" << arguments_of(command) << "} },\n";
    arguments << "  " << command.name << ": " << types.arguments_of(command.argument_record()) << ";\n";
    results << "  " << command.name << ": " << types.type_of(command.result()) << ";\n";
  }
  for (const auto& event : corvix::events::kAllEvents) {
    events << "  " << event_key(event.name) << ": '" << event.name << "',\n";
    payloads << "  '" << event.name << "': " << types.type_of(event.payload()) << ";\n";
  }
  const auto interfaces = types.interfaces();
  if (!interfaces) return zembrik::Error{interfaces.error()};

  std::ostringstream out;
  out << "// Written by the command_contract tool from the native command and event tables; do not edit.\n"
         "// Each command: how the dispatcher runs it and its arguments in order (\"?\" = optional).\n"
         "export const COMMAND_CONTRACT = {\n"
      << commands.str()
      << "} as const;\n\n"
         "// The records that answers and events hold, as the native side writes them.\n"
      << interfaces.value()
      << "\n// What each command takes, as one object (\"?\" = may be left out or null).\n"
         "export interface CommandArguments {\n"
      << arguments.str()
      << "}\n\n"
         "// What each command answers.\n"
         "export interface CommandResults {\n"
      << results.str()
      << "}\n\n"
         "// The events the native side sends, by key.\n"
         "export const NATIVE_EVENTS = {\n"
      << events.str()
      << "} as const;\n\n"
         "// What each event carries.\n"
         "export interface EventPayloads {\n"
      << payloads.str() << "}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const auto text = contract();
  if (!text) {
    std::cerr << "command_contract: " << text.error() << "\n";
    return 1;
  }
  if (argc < 2) {
    std::cout << text.value();
    return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text.value();
  return file.good() ? 0 : 1;
}
