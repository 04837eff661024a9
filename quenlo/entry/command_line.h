// The agent's command line: one action per start, chosen by the line's first
// argument (a word of the word table; anything else runs the capture probe),
// with the options that action takes after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "roles/role_options.h"

namespace quenlo::entry {

enum class Action {
  service,
  agent,
  desk_host,
  envdump,
  rogue,
  svc_install,
  svc_uninstall,
  svc_start,
  svc_stop,
  envplain,
  sessions,
  clipdemo,
  filedemo,
  selftest,
  sink,
  selfheal,
  rb,
  ring,
  zc,
  roundtrip,
  var,
  conv,
  gpu,
  hwscan,
  ab,
  probe,
  enc_why,
  info,
  hw,
  capture_probe,  // no word of the table
};

// The rogue test's token when none is given: the same on every run.
inline constexpr std::string_view kRogueDummyToken = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

struct DemoArguments {
  std::string address;
  std::string room;
  std::optional<std::string> token;
  std::optional<std::string> selftest;  // clipdemo only
};

struct DiagnosticOptions {
  double seconds = 0;
  std::uint64_t fault_period = 0;
  bool keep_empty = false;
};

struct CommandLine {
  Action action = Action::capture_probe;
  roles::DeskAgentOptions agent;      // --agent
  roles::DeskHostOptions desk_host;   // desk-host
  std::string text;              // --envdump's label, rogue's token
  std::optional<std::string> push_target;  // svc-install --push
  DemoArguments demo;            // clipdemo, filedemo
  DiagnosticOptions diagnostic;  // selfheal, rb, zc
};

CommandLine parse_command_line(std::span<const std::string> arguments);

// A floating-point number in decimal notation, exponent forms included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace quenlo::entry
