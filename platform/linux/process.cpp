#include "platform/process.h"

#include <unistd.h>

namespace platform {

bool is_elevated() { return ::geteuid() == 0; }

}  // namespace platform
