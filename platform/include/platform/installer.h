// Starting a downloaded Windows installer (.exe or .msi) as an ordinary child
// process.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

enum class InstallerType { exe, msi };

// Linux runs no Windows installer: always "not supported on this platform".
Status start_installer(const std::filesystem::path& file, InstallerType type);

}  // namespace platform
