// Records exchanged with the account service and kept in the data directory: the
// sync PIN settings, the encrypted settings envelope, usage reports, the device
// identity, tunnel events and announcements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The payload of "devices:tunnel". code and message stay empty texts unless
// state is "error".
struct TunnelEvent {
  std::uint16_t port = 0;
  std::string device_id;
  std::string state;  // "open", "closed" or "error"
  std::string code;
  std::string message;

  bool operator==(const TunnelEvent&) const = default;
};

// announcement_get; the handler answers null itself when there is nothing to show.
struct AnnouncementResult {
  bool enabled = false;
  std::string title;
  std::string content;
  std::string updatedAt;

  bool operator==(const AnnouncementResult&) const = default;
};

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
struct Describe<corvix::TunnelEvent> {
  using R = corvix::TunnelEvent;
  static constexpr std::string_view name = "TunnelEvent";
  static constexpr std::array fields{
      required_field<&R::port>("port"),
      required_field<&R::device_id>("device_id"),
      required_field<&R::state>("state"),
      required_field<&R::code>("code"),
      required_field<&R::message>("message"),
  };
};

template <>
struct Describe<corvix::AnnouncementResult> {
  using R = corvix::AnnouncementResult;
  static constexpr std::string_view name = "AnnouncementResult";
  static constexpr std::array fields{
      required_field<&R::enabled>("enabled"),
      required_field<&R::title>("title"),
      required_field<&R::content>("content"),
      required_field<&R::updatedAt>("updatedAt"),
  };
};

}  // namespace zembrik::record
