// The ls -l form of a file mode: a type letter and three triplets of r, w and
// x, e.g. "drwxr-xr-x". The set-id and sticky bits are not shown.
#pragma once

#include <cstdint>
#include <string>

namespace corvix::transfer {

std::string format_unix_mode(std::uint32_t mode);

}  // namespace corvix::transfer
