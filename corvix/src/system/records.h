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

template <>
struct Describe<corvix::PathStat> {
  using R = corvix::PathStat;
  static constexpr std::string_view name = "PathStat";
  static constexpr std::array fields{
      required_field<&R::size>("size"),
      nullable_field<&R::modified>("modified"),
  };
};

template <>
struct Describe<corvix::ElevationStatus> {
  using R = corvix::ElevationStatus;
  static constexpr std::string_view name = "ElevationStatus";
  static constexpr std::array fields{required_field<&R::elevated>("elevated")};
};

template <>
struct Describe<corvix::AutolaunchStatus> {
  using R = corvix::AutolaunchStatus;
  static constexpr std::string_view name = "AutolaunchStatus";
  static constexpr std::array fields{
      required_field<&R::installed>("installed"),
      required_field<&R::elevated>("elevated"),
      required_field<&R::supported>("supported"),
  };
};

template <>
struct Describe<corvix::RemoteAccessResult> {
  using R = corvix::RemoteAccessResult;
  static constexpr std::string_view name = "RemoteAccessResult";
  static constexpr std::array fields{
      required_field<&R::ok>("ok"),
      required_field<&R::account>("account"),
      required_field<&R::password>("password"),
      required_field<&R::listening>("listening"),
      required_field<&R::log>("log"),
  };
};

template <>
struct Describe<corvix::UnattendedState> {
  using R = corvix::UnattendedState;
  static constexpr std::string_view name = "UnattendedState";
  static constexpr std::array fields{
      required_field<&R::enabled>("enabled"),
      required_field<&R::done>("done"),
      required_field<&R::last_error>("last_error"),
      required_field<&R::next_attempt_at_ms>("next_attempt_at_ms"),
  };
};

}  // namespace zembrik::record
