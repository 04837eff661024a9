// The step-by-step diagnosis of a tab's SSH settings, on a connection of its
// own to the tab's host, through the tab's jump hosts when it has any (no
// table entry, no prompts, no events). Host keys are trusted by the tab's
// saved fingerprints. Every problem is a step of the report; a step that
// fails ends the run. Each step waits at most ten seconds for the server.
#pragma once

#include "ssh/records.h"
#include "state/tab_config.h"

namespace corvix::ssh {

// Blocks until the report is complete; callers run it off the bridge's threads.
SshDiagnoseReport run_ssh_diagnostics(const TabConfig& config);

}  // namespace corvix::ssh
