// The FTP and FTPS file commands.
#pragma once

#include "bridge/command.h"

namespace corvix::transfer::ftp {

const bridge::CommandTable& commands();

}  // namespace corvix::transfer::ftp
