// The transfers' local folders come from the platform layer.
#pragma once

#include "platform/local_folder.h"

namespace corvix::transfer {

using platform::check_local_argument;
using platform::check_replaceable;
using platform::LocalFolder;

}  // namespace corvix::transfer
