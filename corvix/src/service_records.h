// Small records exchanged with the front end, the account service and the
// program's own files in the data directory: the sync PIN settings, the
// encrypted settings envelope, a usage report, the unattended-access state, the
// device identity, the single-instance files and a window rectangle.
//
// Each record has only the readers and writers of the inputs and outputs it
// actually occurs in; everything else about their JSON form is the engine's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

// sync-pin-settings.json and the auth_save_pin_settings argument. The hash and
// salt are the front end's; they are stored and returned as given.
struct PinSettings {
  std::string pinHash;
  std::string pinSalt;
  std::optional<std::string> userId;
  std::optional<std::string> lastSyncAt;

  bool operator==(const PinSettings&) const = default;
};

// The encrypted settings envelope, carried unchanged from sync_push to the
// account service.
struct SyncBlob {
  std::string ciphertext;
  std::string iv;
  std::string auth_tag;
  std::string salt;
  std::uint32_t version = 0;

  bool operator==(const SyncBlob&) const = default;
};

// The counters of one usage_report; read only, the request body is built from
// the members.
struct UsageReportPayload {
  std::string deviceId;
  std::string platform;
  std::string locale;
  std::uint32_t openTabCount = 0;
  std::uint32_t createdTabCount = 0;
  std::uint32_t cmdTabCount = 0;
  std::uint32_t powershellTabCount = 0;
  std::uint32_t wslTabCount = 0;
  std::uint32_t sshTabCount = 0;
  std::uint32_t ftpTabCount = 0;
  std::uint32_t ftpsTabCount = 0;
  std::uint32_t rdpTabCount = 0;

  bool operator==(const UsageReportPayload&) const = default;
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

// device-identity.json. Every member may be missing and then keeps the value
// given here; a default-constructed identity is also the one used when the file
// is missing or unreadable.
struct DeviceIdentity {
  std::string fingerprint;
  std::string deviceId;
  std::string name;
  std::string registeredAt;
  bool optOut = false;

  bool operator==(const DeviceIdentity&) const = default;
};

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

// A window rectangle in the coordinates of the command that carries it; any
// values, negative ones included, are taken as they are.
struct DeskRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  bool operator==(const DeskRect&) const = default;
};

// PinSettings: the PIN file (text), the command argument, the command result
// (compact) and the file written back (pretty).
Result<PinSettings> pin_settings_from_json_text(std::string_view text);
Result<PinSettings> pin_settings_from_json_value(const Json& value);
std::string pin_settings_to_json(const PinSettings& settings);
std::string pin_settings_to_json_pretty(const PinSettings& settings);

// SyncBlob: the sync_push argument in, the request body out. The value lists
// its members sorted by name when printed.
Result<SyncBlob> sync_blob_from_json_value(const Json& value);
Json sync_blob_to_value(const SyncBlob& blob);

// UsageReportPayload: the usage_report argument.
Result<UsageReportPayload> usage_report_payload_from_json_value(const Json& value);

// UnattendedState: the file (text in, pretty out) and the command results (compact).
Result<UnattendedState> unattended_state_from_json_text(std::string_view text);
std::string unattended_state_to_json(const UnattendedState& state);
std::string unattended_state_to_json_pretty(const UnattendedState& state);

// DeviceIdentity: the file, read as text and written pretty.
Result<DeviceIdentity> device_identity_from_json_text(std::string_view text);
std::string device_identity_to_json_pretty(const DeviceIdentity& identity);

// The single-instance files, read as text and written compact.
Result<WakeRequest> wake_request_from_json_text(std::string_view text);
std::string wake_request_to_json(const WakeRequest& request);
Result<WakeAck> wake_ack_from_json_text(std::string_view text);
std::string wake_ack_to_json(const WakeAck& ack);
Result<InstanceRecord> instance_record_from_json_text(std::string_view text);
std::string instance_record_to_json(const InstanceRecord& instance);

// DeskRect: the embed and bounds command arguments.
Result<DeskRect> desk_rect_from_json_value(const Json& value);

}  // namespace corvix

namespace zembrik::record {

template <>
struct Describe<corvix::PinSettings> {
  using R = corvix::PinSettings;
  static constexpr std::string_view name = "PinSettings";
  static constexpr std::array fields{
      required_field<&R::pinHash>("pinHash"),
      required_field<&R::pinSalt>("pinSalt"),
      optional_field<&R::userId>("userId"),
      optional_field<&R::lastSyncAt>("lastSyncAt"),
  };
};

template <>
struct Describe<corvix::SyncBlob> {
  using R = corvix::SyncBlob;
  static constexpr std::string_view name = "SyncBlob";
  static constexpr std::array fields{
      required_field<&R::ciphertext>("ciphertext"),
      required_field<&R::iv>("iv"),
      required_field<&R::auth_tag>("auth_tag"),
      required_field<&R::salt>("salt"),
      required_field<&R::version>("version"),
  };
};

template <>
struct Describe<corvix::UsageReportPayload> {
  using R = corvix::UsageReportPayload;
  static constexpr std::string_view name = "UsageReportPayload";
  static constexpr std::array fields{
      required_field<&R::deviceId>("deviceId"),
      required_field<&R::platform>("platform"),
      required_field<&R::locale>("locale"),
      required_field<&R::openTabCount>("openTabCount"),
      required_field<&R::createdTabCount>("createdTabCount"),
      required_field<&R::cmdTabCount>("cmdTabCount"),
      required_field<&R::powershellTabCount>("powershellTabCount"),
      required_field<&R::wslTabCount>("wslTabCount"),
      required_field<&R::sshTabCount>("sshTabCount"),
      required_field<&R::ftpTabCount>("ftpTabCount"),
      required_field<&R::ftpsTabCount>("ftpsTabCount"),
      required_field<&R::rdpTabCount>("rdpTabCount"),
  };
  static_assert(fields.size() == 12);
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

template <>
struct Describe<corvix::DeviceIdentity> {
  using R = corvix::DeviceIdentity;
  static constexpr std::string_view name = "DeviceIdentity";
  static constexpr std::array fields{
      defaulted_field<&R::fingerprint>("fingerprint"),
      defaulted_field<&R::deviceId>("deviceId"),
      defaulted_field<&R::name>("name"),
      defaulted_field<&R::registeredAt>("registeredAt"),
      defaulted_field<&R::optOut>("optOut"),
  };
};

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
