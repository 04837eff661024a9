#include <array>

#include "account/commands.h"
#include "capture/commands.h"
#include "command_tables/all_commands.h"
#include "desk/commands.h"
#include "devices/commands.h"
#include "rdp/commands.h"
#include "ssh/commands.h"
#include "system/commands.h"
#include "terminal/commands.h"
#include "transfer/ftp/commands.h"
#include "transfer/sftp/commands.h"
#include "tunnel/commands.h"

namespace corvix {

std::span<const bridge::CommandTable* const> area_command_tables() {
  static const std::array tables{&terminal::commands(), &capture::commands(), &system::commands(),
                                 &account::commands(), &ssh::commands(), &transfer::sftp::commands(),
                                 &transfer::ftp::commands(), &rdp::commands(), &desk::commands(),
                                 &devices::commands(), &tunnel::commands()};
  return tables;
}

const bridge::CommandRegistry& area_commands() {
  static const bridge::CommandRegistry registry(area_command_tables());
  return registry;
}

}  // namespace corvix
