// The check of names that a server or peer sends, shared with the agent.
#pragma once

#include "base/peer_names.h"

namespace corvix::transfer {

using zembrik::is_safe_peer_name;

}  // namespace corvix::transfer
