#include "ssh/forward/forward_report.h"

#include "base/log.h"
#include "core/base.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

void ForwardReport::warn(const std::string& message) const {
  log::warn(kTarget, "[SSH] " + message);
  if (notice) notice("warn", message);
}

void ForwardReport::error(const std::string& message) const {
  log::error(kTarget, "[SSH] " + message);
  if (notice) notice("error", message);
}

}  // namespace corvix::ssh
