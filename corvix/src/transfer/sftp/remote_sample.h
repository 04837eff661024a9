// The encoding guess of a remote file from its first 64 KiB: read over SFTP,
// or on SCP tabs taken from an SCP download into a private temporary folder
// (the protocol sends the whole file), which is removed afterwards.
#pragma once

#include <string>

#include "core/base.h"
#include "transfer/common/records.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer::sftp {

Result<EncodingGuess> detect_remote_encoding(const SshTab& tab, const std::string& path);

}  // namespace corvix::transfer::sftp
