// Writes the command contract as the TypeScript module that the front end
// builds on: every command's name, how it runs and its arguments in order
// (a type name, "?" when optional). Usage: command_contract [OUTPUT]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "all_commands.h"

namespace {

std::string_view kind_name(corvix::bridge::Kind kind) {
  switch (kind) {
    case corvix::bridge::Kind::sync: return "sync";
    case corvix::bridge::Kind::async: return "async";
    case corvix::bridge::Kind::blocking: return "blocking";
  }
  return "async";
}

std::string contract() {
  std::ostringstream out;
  out << "// Written by the command_contract tool from the native command table; do not edit.\n"
         "// Each command: how the dispatcher runs it and its arguments in order (\"?\" = optional).\n"
         "export const COMMAND_CONTRACT = {\n";
  for (const auto& command : corvix::all_commands().commands()) {
    out << "  " << command.name << ": { kind: '" << kind_name(command.kind) << "'";
    if (command.raw) out << ", raw: true";
    out << ", args: {";
    const auto arguments = command.arguments();
    for (std::size_t i = 0; i < arguments.size(); ++i)
      out << (i ? ", " : " ") << arguments[i].name << ": '" << arguments[i].type << (arguments[i].optional ? "?" : "")
          << "'";
    out << (arguments.empty() ? "" : " ") << "} },\n";
  }
  out << "} as const;\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = contract();
  if (argc < 2) {
    std::cout << text;
    return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  return file.good() ? 0 : 1;
}
