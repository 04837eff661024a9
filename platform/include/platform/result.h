// The platform layer answers with the base library's result types.
#pragma once

#include "base/result.h"

namespace platform {

using zembrik::Error;
using zembrik::ErrorKind;
using zembrik::Result;
using zembrik::Status;

}  // namespace platform
