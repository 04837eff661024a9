// corvix uses the platform layer's result types as its own.
#pragma once

#include "platform/result.h"

namespace corvix {

using platform::Error;
using platform::Result;
using platform::Status;

}  // namespace corvix
