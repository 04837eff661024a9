// The environment-block trials: children started with one of several
// environments each report, with `--envdump`, what they received.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/piped_child.h"

namespace quenlo::roles {

inline constexpr std::string_view kTrialMarker = "ZEMBRIK_PROTO_ENV=handbuilt";

// This process's variable names, sorted by their bytes.
std::vector<std::string> environment_names();

// "tiny", "selfenv" and "empty" (none for "null": the child inherits ours).
std::optional<std::vector<std::string>> trial_block(std::string_view label);

// `--envdump LABEL`: one line about this process's environment on standard
// output, which the trial's parent reads and writes to its own log: a child
// running as the session's user could not write the service's log itself.
void dump_environment(std::string_view label);

struct TrialChild {
  std::string label;
  std::optional<std::vector<std::string>> environment;  // none: inherit
  std::optional<platform::ChildIdentity> identity;      // none: this process's user
};

// Starts `executable --envdump LABEL`, logs the lines it prints and waits up
// to 10 s for it, giving up at once when `stop_requested` says so; a child
// still running then is ended.
void run_envdump_trial(const std::filesystem::path& executable, const TrialChild& child,
                       const std::function<bool()>& stop_requested);

// `envplain`: the four plain trials null, tiny, selfenv, empty.
void run_envplain_trials(const std::filesystem::path& executable);

}  // namespace quenlo::roles
