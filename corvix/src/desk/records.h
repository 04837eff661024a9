// Records of the remote-desktop commands: window rectangles and the virtual
// display driver state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// vdd_status.
struct VddStatus {
  bool supported = false;
  bool elevated = false;
  bool installed = false;
  bool lit = false;
  bool dormant = false;
  bool auto_disabled = false;

  bool operator==(const VddStatus&) const = default;
};

// desk_supported: whether a desk tab can show its viewer here, and why not.
struct DeskSupport {
  bool supported = false;
  std::string reason;
};

// A window rectangle in the coordinates of the command that carries it; any
// values, negative ones included, are taken as they are.
struct DeskRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  bool operator==(const DeskRect&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::VddStatus, supported, elevated, installed, lit, dormant, auto_disabled);

ZEMBRIK_RECORD(corvix::DeskRect, x, y, w, h);

ZEMBRIK_RECORD(corvix::DeskSupport, supported, reason);

}  // namespace zembrik::record
