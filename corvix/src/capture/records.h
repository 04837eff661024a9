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

template <>
struct Describe<corvix::SessionLogEntry> {
  using R = corvix::SessionLogEntry;
  static constexpr std::string_view name = "SessionLogEntry";
  static constexpr std::array fields{
      required_field<&R::path>("path"),
      required_field<&R::name>("name"),
      required_field<&R::size>("size"),
      required_field<&R::modified>("modified"),
  };
};

}  // namespace zembrik::record
