// Socket failures as errors, with the kind that their errno tells.
#pragma once

#include "base/result.h"

namespace vorlink {

// The errno's text, and its kind: timed_out for ETIMEDOUT and for EAGAIN (a
// send or receive time-out, which reads as ETIMEDOUT), refused, aborted for a
// reset or broken pipe, other for the rest.
zembrik::Error socket_error(int error);

}  // namespace vorlink
