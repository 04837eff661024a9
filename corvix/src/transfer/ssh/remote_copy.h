// Copies of a remote file or folder to another path on the same server: a
// folder by the server's cp (alone on an SCP tab, which needs no SFTP), and
// through this client over SFTP when cp fails; a file always over SFTP. On
// the SFTP roads both paths are resolved first: a target equal to the source
// or inside it is refused, so a copy can neither destroy its source nor grow
// without end.
#pragma once

#include <string>

#include "core/base.h"
#include "transfer/common/progress.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

Status transfer_copy_remote(const SshTab& tab, const std::string& source, const std::string& target, bool is_folder,
                            const OpProgress* progress);

}  // namespace corvix::transfer
