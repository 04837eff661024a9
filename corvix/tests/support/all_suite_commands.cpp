// suite_commands() of the suites that dispatch to every area's table.
#include "command_tables/all_commands.h"
#include "suite_commands.h"

namespace corvix::testing {

const bridge::CommandRegistry& suite_commands() { return all_commands(); }

}  // namespace corvix::testing
