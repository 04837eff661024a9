// The five secret fields of a tab travel between the workspace record and the
// credential store: out of every record that is written to a file, back into
// every record that is loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "state/app_state.h"

namespace corvix::store {

// Where a secret is kept: in the durable store, or in process memory for the
// running session only (a desk ticket admits one session and is never reused
// after a restart).
enum class Keeping { durable, session };

struct TabSecret {
  std::optional<std::string> TabConfig::*field;
  std::string_view prefix;  // entry name: prefix + tab id
  Keeping keeping = Keeping::durable;
};

inline constexpr TabSecret kSshPassword{&TabConfig::sshPassword, "ssh-password:"};
inline constexpr TabSecret kSshPassphrase{&TabConfig::sshPassphrase, "ssh-passphrase:"};
inline constexpr TabSecret kFtpPassword{&TabConfig::ftpPassword, "ftp-password:"};
inline constexpr TabSecret kRdpPassword{&TabConfig::rdpPassword, "rdp-password:"};
inline constexpr TabSecret kDeskToken{&TabConfig::deskToken, "desk-token:", Keeping::session};
inline constexpr TabSecret kTabSecrets[] = {kSshPassword, kSshPassphrase, kFtpPassword, kRdpPassword, kDeskToken};

std::string secret_entry_name(const TabSecret& secret, const TabConfig& tab);

// Refuses a state in which two tabs with one id (in either list) would store
// different values of one secret: one entry cannot hold both.
Status check_secret_owners(const AppState& state);

// For every tab of `tabs`, then of `closedTabs`: stores the secrets that the
// tab's shell type uses (an absent field leaves its entry alone, an empty one
// deletes it), deletes the entries of the types it does not use unless another
// tab with the same id stores them, and removes all five fields from the
// record. True when every durable value reached the durable store; a value it
// refused is kept in memory only. Session secrets never count against it.
bool store_tab_secrets(AppState& state);

// Removes the five secret fields from every tab of both lists.
void strip_tab_secrets(AppState& state);

// Fills one secret field of a tab from its entry, first moving a non-empty
// value that the field still holds into the store (a session secret into
// memory). True when it moved one.
bool restore_tab_secret(TabConfig& tab, const TabSecret& secret);

}  // namespace corvix::store
