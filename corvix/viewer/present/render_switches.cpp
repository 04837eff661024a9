#include "present/render_switches.h"

#include <system_error>

namespace corvix::viewer {

bool RenderSwitches::on(std::string_view name) const {
  std::error_code error;
  return std::filesystem::is_regular_file(folder_ / name, error);
}

}  // namespace corvix::viewer
