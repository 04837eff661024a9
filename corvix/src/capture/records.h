// Records of the capture commands: one session log of a listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// One item of session_log_list.
struct SessionLogEntry {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // Unix seconds; 0 before 1970

  bool operator==(const SessionLogEntry&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::SessionLogEntry, path, name, size, modified);

}  // namespace zembrik::record
