#include "platform/installer.h"

namespace platform {

Status start_installer(const std::filesystem::path&, InstallerType) { return Error{"not supported on this platform"}; }

}  // namespace platform
