// The transfers' check of names that a server or peer sends comes from the
// platform layer.
#pragma once

#include "platform/peer_names.h"

namespace corvix::transfer {

using platform::is_safe_peer_name;

}  // namespace corvix::transfer
