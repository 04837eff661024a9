#include "all_commands.h"

#include <array>

#include "account/commands.h"
#include "bridge/commands.h"
#include "capture/commands.h"
#include "desk/commands.h"
#include "devices/commands.h"
#include "rdp/commands.h"
#include "ssh/commands.h"
#include "state/commands.h"
#include "system/commands.h"
#include "terminal/commands.h"
#include "transfer/sftp/commands.h"
#include "transfer/ftp/commands.h"
#include "tunnel/commands.h"

namespace corvix {

const bridge::CommandRegistry& all_commands() {
  static const bridge::CommandRegistry registry(std::array{
      &bridge::commands(), &state::commands(), &terminal::commands(), &capture::commands(),
      &system::commands(), &account::commands(), &ssh::commands(), &transfer::sftp::commands(),
      &transfer::ftp::commands(), &rdp::commands(), &desk::commands(), &devices::commands(),
      &tunnel::commands()});
  return registry;
}

}  // namespace corvix
