// Result records of the commands that the bridge answers itself.
#pragma once

#include "record/record.h"

namespace corvix::bridge {

struct ElevationStatus {
  bool elevated = false;
};

struct AutolaunchStatus {
  bool installed = false;
  bool elevated = false;
  bool supported = true;
};

}  // namespace corvix::bridge

namespace corvix::record {

template <>
struct Describe<bridge::ElevationStatus> {
  using R = bridge::ElevationStatus;
  static constexpr std::string_view name = "ElevationStatus";
  static constexpr std::array fields{required_field<&R::elevated>("elevated")};
};

template <>
struct Describe<bridge::AutolaunchStatus> {
  using R = bridge::AutolaunchStatus;
  static constexpr std::string_view name = "AutolaunchStatus";
  static constexpr std::array fields{
      required_field<&R::installed>("installed"),
      required_field<&R::elevated>("elevated"),
      required_field<&R::supported>("supported"),
  };
};

}  // namespace corvix::record
