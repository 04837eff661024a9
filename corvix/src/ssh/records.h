// Records of the SSH commands and events: batch results, the diagnosis report
// and sign-in prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// One tab's run of ssh_batch_exec. The output members are written as "stdout"
// and "stderr"; they are named otherwise here because the C library may define
// those names as macros.
struct BatchExecResult {
  std::string tabId;
  bool ok = false;
  std::string stdoutText;
  std::string stderrText;
  std::optional<std::uint32_t> exitCode;
  std::optional<std::string> error;
  std::uint64_t durationMs = 0;

  bool operator==(const BatchExecResult&) const = default;
};

// Written as the lower-case words "ok", "warn", "error", "info".
enum class DiagnoseStatus : std::uint8_t { ok, warn, error, info };

struct DiagnoseStep {
  std::string id;
  std::string label;
  DiagnoseStatus status = DiagnoseStatus::ok;
  std::string message;

  bool operator==(const DiagnoseStep&) const = default;
};

// ssh_diagnose: the verdict and the steps in the order they ran.
struct SshDiagnoseReport {
  bool ok = false;
  std::uint64_t elapsedMs = 0;
  std::vector<std::string> authMethods;
  std::vector<DiagnoseStep> steps;

  bool operator==(const SshDiagnoseReport&) const = default;
};

// One prompt of an "ssh:auth-prompt" event.
struct AuthPrompt {
  std::string prompt;
  bool echo = false;

  bool operator==(const AuthPrompt&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::BatchExecResult, tabId, ok, (stdoutText, json_key("stdout")), (stderrText, json_key("stderr")),
               (exitCode, nullable), (error, nullable), durationMs);

template <>
struct EnumNames<corvix::DiagnoseStatus> {
  static constexpr std::array<std::string_view, 4> names{"ok", "warn", "error", "info"};
};

ZEMBRIK_RECORD(corvix::DiagnoseStep, id, label, status, message);

ZEMBRIK_RECORD(corvix::SshDiagnoseReport, ok, elapsedMs, authMethods, steps);

ZEMBRIK_RECORD(corvix::AuthPrompt, prompt, echo);

}  // namespace zembrik::record
