// Records of this machine's commands: path stats, elevation, start at logon,
// remote access and the unattended-access state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// sftp_stat, ftp_stat and local_stat.
struct PathStat {
  std::uint64_t size = 0;
  std::optional<std::string> modified;  // decimal Unix seconds

  bool operator==(const PathStat&) const = default;
};

struct ElevationStatus {
  bool elevated = false;

  bool operator==(const ElevationStatus&) const = default;
};

// Start at logon: whether the entry exists, whether this process is elevated.
struct AutolaunchStatus {
  bool installed = false;
  bool elevated = false;
  bool supported = true;

  bool operator==(const AutolaunchStatus&) const = default;
};

// The outcome of enabling or tearing down remote access on this machine.
struct RemoteAccessResult {
  bool ok = false;
  std::string account;
  std::string password;
  bool listening = false;
  std::string log;

  bool operator==(const RemoteAccessResult&) const = default;
};

// unattended.json. Every member is required in the file; a default-constructed
// state (off, not done, no error, no wait) is what a missing or unreadable file
// stands for.
struct UnattendedState {
  bool enabled = false;
  bool done = false;
  std::string last_error;
  std::uint64_t next_attempt_at_ms = 0;

  bool operator==(const UnattendedState&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::PathStat, size, (modified, nullable));

ZEMBRIK_RECORD(corvix::ElevationStatus, elevated);

ZEMBRIK_RECORD(corvix::AutolaunchStatus, installed, elevated, supported);

ZEMBRIK_RECORD(corvix::RemoteAccessResult, ok, account, password, listening, log);

ZEMBRIK_RECORD(corvix::UnattendedState, enabled, done, last_error, next_attempt_at_ms);

}  // namespace zembrik::record
