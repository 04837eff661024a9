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

inline constexpr std::uint32_t kNoSession = 0xFFFFFFFF;
inline constexpr std::uint64_t kDefaultHostSeconds = 3600;
// The rogue test's token when none is given: the same on every run.
inline constexpr std::string_view kRogueDummyToken = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

struct DeskAgentOptions {
  std::uint32_t session = kNoSession;
  std::uint64_t hang_seconds = 0;
  std::uint64_t freeze_seconds = 0;
  std::string token;
};

struct DeskHostArguments {
  std::string relay;
  std::string room;
  std::string token;
  std::uint64_t session_seconds = kDefaultHostSeconds;
  std::optional<std::string> ready_file;
  std::uint32_t quality_cap = 0;
};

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
  DeskAgentOptions agent;        // --agent
  DeskHostArguments desk_host;   // desk-host
  std::string text;              // --envdump's label, rogue's token
  std::optional<std::string> push_target;  // svc-install --push
  DemoArguments demo;            // clipdemo, filedemo
  DiagnosticOptions diagnostic;  // selfheal, rb, zc
};

CommandLine parse_command_line(std::span<const std::string> arguments);

// A floating-point number in decimal notation, exponent forms included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace quenlo::entry
