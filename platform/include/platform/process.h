// Facts about this process.
#pragma once

namespace platform {

// Whether the process runs with administrator rights (on Linux: as root).
bool is_elevated();

}  // namespace platform
