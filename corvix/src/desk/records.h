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

template <>
struct Describe<corvix::VddStatus> {
  using R = corvix::VddStatus;
  static constexpr std::string_view name = "VddStatus";
  static constexpr std::array fields{
      required_field<&R::supported>("supported"),
      required_field<&R::elevated>("elevated"),
      required_field<&R::installed>("installed"),
      required_field<&R::lit>("lit"),
      required_field<&R::dormant>("dormant"),
      required_field<&R::auto_disabled>("auto_disabled"),
  };
};

template <>
struct Describe<corvix::DeskRect> {
  using R = corvix::DeskRect;
  static constexpr std::string_view name = "DeskRect";
  static constexpr std::array fields{
      required_field<&R::x>("x"),
      required_field<&R::y>("y"),
      required_field<&R::w>("w"),
      required_field<&R::h>("h"),
  };
};

}  // namespace zembrik::record
