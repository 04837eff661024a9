// The single-instance files: the running instance, a wake request and its
// answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// instance.wake.json: a second start asks the running instance to show itself.
struct WakeRequest {
  std::uint32_t from_pid = 0;
  std::uint64_t at_ms = 0;

  bool operator==(const WakeRequest&) const = default;
};

// instance.wake.ack.json: the running instance's answer.
struct WakeAck {
  std::uint32_t pid = 0;
  std::uint64_t at_ms = 0;

  bool operator==(const WakeAck&) const = default;
};

// instance.json: the running instance.
struct InstanceRecord {
  std::uint32_t pid = 0;
  std::uint64_t started_at_ms = 0;

  bool operator==(const InstanceRecord&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

template <>
struct Describe<corvix::WakeRequest> {
  using R = corvix::WakeRequest;
  static constexpr std::string_view name = "WakeRequest";
  static constexpr std::array fields{
      required_field<&R::from_pid>("from_pid"),
      required_field<&R::at_ms>("at_ms"),
  };
};

template <>
struct Describe<corvix::WakeAck> {
  using R = corvix::WakeAck;
  static constexpr std::string_view name = "WakeAck";
  static constexpr std::array fields{
      required_field<&R::pid>("pid"),
      required_field<&R::at_ms>("at_ms"),
  };
};

template <>
struct Describe<corvix::InstanceRecord> {
  using R = corvix::InstanceRecord;
  static constexpr std::string_view name = "InstanceRecord";
  static constexpr std::array fields{
      required_field<&R::pid>("pid"),
      required_field<&R::started_at_ms>("started_at_ms"),
  };
};

}  // namespace zembrik::record
