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

ZEMBRIK_RECORD(corvix::PinSettings, pinHash, pinSalt, userId, lastSyncAt);

ZEMBRIK_RECORD(corvix::SyncBlob, ciphertext, iv, auth_tag, salt, version);

ZEMBRIK_RECORD(corvix::UsageReportPayload, deviceId, platform, locale, openTabCount, createdTabCount, cmdTabCount,
               powershellTabCount, wslTabCount, sshTabCount, ftpTabCount, ftpsTabCount, rdpTabCount);
static_assert(Describe<corvix::UsageReportPayload>::fields.size() == 12);

ZEMBRIK_RECORD(corvix::DeviceIdentity, (fingerprint, defaulted), (deviceId, defaulted), (name, defaulted),
               (registeredAt, defaulted), (optOut, defaulted));

ZEMBRIK_RECORD(corvix::TunnelEvent, port, device_id, state, code, message);

ZEMBRIK_RECORD(corvix::AnnouncementResult, enabled, title, content, updatedAt);

}  // namespace zembrik::record
