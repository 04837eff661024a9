// The records that the native side's events carry, members in the order the
// payloads are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record/record.h"

namespace corvix {

struct TerminalOutputEvent {
  std::string tabId;
  std::string data;
};

struct TerminalExitEvent {
  std::string tabId;
  std::int32_t exitCode = 0;
};

struct TerminalStateEvent {
  std::string tabId;
  std::string state;
};

// A forward of an SSH tab that could not be set up.
struct SshForwardProblemEvent {
  std::string tabId;
  std::string level;  // "warn" or "error"
  std::string message;
};

struct AuthPromptLine {
  bool echo = false;
  std::string prompt;
};

// A keyboard-interactive question; members in name order, as it is written.
struct SshAuthPromptEvent {
  std::string instructions;
  std::string label;
  std::string name;
  std::vector<AuthPromptLine> prompts;
  std::string tabId;
};

struct ExpectMatchEvent {
  std::string tabId;
  std::string ruleId;
  std::string pattern;
  std::string text;
};

struct ExpectTimeoutEvent {
  std::string tabId;
  std::string ruleId;
  std::string pattern;
};

struct RdpExitEvent {
  std::string tabId;
};

// One step of a transfer with an operation id.
struct OpProgressEvent {
  std::string tabId;
  std::string opId;
  std::uint64_t doneBytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t doneFiles = 0;
  std::uint64_t totalFiles = 0;
  std::string current;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::TerminalOutputEvent, tabId, data);
ZEMBRIK_RECORD(corvix::TerminalExitEvent, tabId, exitCode);
ZEMBRIK_RECORD(corvix::TerminalStateEvent, tabId, state);
ZEMBRIK_RECORD(corvix::SshForwardProblemEvent, tabId, level, message);
ZEMBRIK_RECORD(corvix::AuthPromptLine, echo, prompt);
ZEMBRIK_RECORD(corvix::SshAuthPromptEvent, instructions, label, name, prompts, tabId);
ZEMBRIK_RECORD(corvix::ExpectMatchEvent, tabId, ruleId, pattern, text);
ZEMBRIK_RECORD(corvix::ExpectTimeoutEvent, tabId, ruleId, pattern);
ZEMBRIK_RECORD(corvix::RdpExitEvent, tabId);
ZEMBRIK_RECORD(corvix::OpProgressEvent, tabId, opId, doneBytes, totalBytes, doneFiles, totalFiles, current);

}  // namespace zembrik::record
