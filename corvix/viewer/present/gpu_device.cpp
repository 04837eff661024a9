#include "present/gpu_device.h"

#include <string>
#include <system_error>

namespace corvix::viewer {

bool has_gpu_device(const std::filesystem::path& devices) {
  std::error_code error;
  if (std::filesystem::exists(devices / "nvidiactl", error)) return true;
  for (std::filesystem::directory_iterator it(devices / "dri", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace corvix::viewer
