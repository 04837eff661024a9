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

ZEMBRIK_RECORD(corvix::WakeRequest, from_pid, at_ms);

ZEMBRIK_RECORD(corvix::WakeAck, pid, at_ms);

ZEMBRIK_RECORD(corvix::InstanceRecord, pid, started_at_ms);

}  // namespace zembrik::record
