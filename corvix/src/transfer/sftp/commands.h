// The SSH file commands: listings, file operations and transfers over SFTP or the shell.
#pragma once

#include "bridge/command.h"

namespace corvix::transfer::sftp {

const bridge::CommandTable& commands();

}  // namespace corvix::transfer::sftp
