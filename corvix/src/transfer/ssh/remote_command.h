// Remote shell commands of transfers and the file manager, and remote folder
// creation ("mkdir -p" with the tab's cache of known folders).
#pragma once

#include <string>

#include "core/base.h"
#include "ssh/exec/exec_collect.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

// The command's standard output. A non-zero status, a signal, a missing exit
// status or a lost connection is a failure; callers quote every argument.
Result<std::string> ssh_run_command(const SshTab& tab, const std::string& command, const ssh::ExecLimits& limits = {});

// Creates the folder and its missing parents; trailing "/" are ignored, and "", ".", "~" need nothing.
Status remote_mkdir_p(const SshTab& tab, const std::string& path);
// The folder of a remote file path, created as above.
Status ensure_remote_parent_dir(const SshTab& tab, const std::string& file_path);

// The path without its trailing "/"; "/" stays.
std::string without_trailing_slashes(std::string path);

}  // namespace corvix::transfer
