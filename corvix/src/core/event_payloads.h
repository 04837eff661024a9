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

template <>
struct Describe<corvix::TerminalOutputEvent> {
  using R = corvix::TerminalOutputEvent;
  static constexpr std::string_view name = "TerminalOutputEvent";
  static constexpr std::array fields{required_field<&R::tabId>("tabId"), required_field<&R::data>("data")};
};

template <>
struct Describe<corvix::TerminalExitEvent> {
  using R = corvix::TerminalExitEvent;
  static constexpr std::string_view name = "TerminalExitEvent";
  static constexpr std::array fields{required_field<&R::tabId>("tabId"), required_field<&R::exitCode>("exitCode")};
};

template <>
struct Describe<corvix::TerminalStateEvent> {
  using R = corvix::TerminalStateEvent;
  static constexpr std::string_view name = "TerminalStateEvent";
  static constexpr std::array fields{required_field<&R::tabId>("tabId"), required_field<&R::state>("state")};
};

template <>
struct Describe<corvix::AuthPromptLine> {
  using R = corvix::AuthPromptLine;
  static constexpr std::string_view name = "AuthPromptLine";
  static constexpr std::array fields{required_field<&R::echo>("echo"), required_field<&R::prompt>("prompt")};
};

template <>
struct Describe<corvix::SshAuthPromptEvent> {
  using R = corvix::SshAuthPromptEvent;
  static constexpr std::string_view name = "SshAuthPromptEvent";
  static constexpr std::array fields{
      required_field<&R::instructions>("instructions"), required_field<&R::label>("label"),
      required_field<&R::name>("name"),                 required_field<&R::prompts>("prompts"),
      required_field<&R::tabId>("tabId"),
  };
};

template <>
struct Describe<corvix::ExpectMatchEvent> {
  using R = corvix::ExpectMatchEvent;
  static constexpr std::string_view name = "ExpectMatchEvent";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::ruleId>("ruleId"),
      required_field<&R::pattern>("pattern"),
      required_field<&R::text>("text"),
  };
};

template <>
struct Describe<corvix::ExpectTimeoutEvent> {
  using R = corvix::ExpectTimeoutEvent;
  static constexpr std::string_view name = "ExpectTimeoutEvent";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::ruleId>("ruleId"),
      required_field<&R::pattern>("pattern"),
  };
};

template <>
struct Describe<corvix::RdpExitEvent> {
  using R = corvix::RdpExitEvent;
  static constexpr std::string_view name = "RdpExitEvent";
  static constexpr std::array fields{required_field<&R::tabId>("tabId")};
};

template <>
struct Describe<corvix::OpProgressEvent> {
  using R = corvix::OpProgressEvent;
  static constexpr std::string_view name = "OpProgressEvent";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),         required_field<&R::opId>("opId"),
      required_field<&R::doneBytes>("doneBytes"), required_field<&R::totalBytes>("totalBytes"),
      required_field<&R::doneFiles>("doneFiles"), required_field<&R::totalFiles>("totalFiles"),
      required_field<&R::current>("current"),
  };
};

}  // namespace zembrik::record
