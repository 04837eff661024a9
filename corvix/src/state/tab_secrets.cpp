#include "state/tab_secrets.h"

#include <map>
#include <set>
#include <span>

#include "state/credentials.h"

namespace corvix::store {

namespace {

// The secrets that a tab of this shell type keeps, and the entries it clears.
struct SecretsOfType {
  std::span<const TabSecret> stored;
  std::span<const TabSecret> cleared;
};

constexpr TabSecret kSshSecrets[] = {kSshPassword, kSshPassphrase};
constexpr TabSecret kFtpSecrets[] = {kFtpPassword};
constexpr TabSecret kRdpSecrets[] = {kRdpPassword};
constexpr TabSecret kDeskSecrets[] = {kDeskToken};
constexpr TabSecret kLoginSecrets[] = {kSshPassword, kSshPassphrase, kFtpPassword};

SecretsOfType secrets_of(ShellType type) {
  switch (type) {
    case ShellType::ssh: return {kSshSecrets, {}};
    case ShellType::ftp:
    case ShellType::ftps: return {kFtpSecrets, {}};
    case ShellType::rdp: return {kRdpSecrets, kLoginSecrets};
    case ShellType::desk: return {kDeskSecrets, kLoginSecrets};
    default: return {{}, kTabSecrets};
  }
}

// The entries that some tab of the state stores: no other tab with the same id
// may clear them.
std::set<std::string> stored_entries(const AppState& state) {
  std::set<std::string> names;
  for (const auto* tabs : {&state.tabs, &state.closedTabs})
    for (const TabConfig& tab : *tabs)
      for (const TabSecret& secret : secrets_of(tab.shellType).stored) names.insert(secret_entry_name(secret, tab));
  return names;
}

bool store_secrets_of(TabConfig& tab, const std::set<std::string>& kept) {
  const SecretsOfType secrets = secrets_of(tab.shellType);
  for (const TabSecret& secret : secrets.cleared)
    if (const std::string name = secret_entry_name(secret, tab); !kept.contains(name)) credential_delete(name);
  bool durable = true;
  for (const TabSecret& secret : secrets.stored) {
    const auto& value = tab.*secret.field;
    if (!value) continue;
    if (secret.keeping == Keeping::session) {
      credential_keep_for_session(secret_entry_name(secret, tab), *value);
    } else {
      durable = credential_save(secret_entry_name(secret, tab), *value) && durable;
    }
  }
  for (const TabSecret& secret : kTabSecrets) (tab.*secret.field).reset();
  return durable;
}

}  // namespace

std::string secret_entry_name(const TabSecret& secret, const TabConfig& tab) {
  return std::string(secret.prefix) + tab.id;
}

Status check_secret_owners(const AppState& state) {
  std::map<std::string, const std::string*> values;
  for (const auto* tabs : {&state.tabs, &state.closedTabs})
    for (const TabConfig& tab : *tabs)
      for (const TabSecret& secret : secrets_of(tab.shellType).stored) {
        const auto& value = tab.*secret.field;
        if (!value) continue;
        const auto [held, fresh] = values.emplace(secret_entry_name(secret, tab), &*value);
        if (!fresh && *held->second != *value)
          return Error{"the tab id `" + tab.id + "` is used by more than one tab with its own secrets"};
      }
  return {};
}

bool store_tab_secrets(AppState& state) {
  const std::set<std::string> kept = stored_entries(state);
  bool durable = true;
  for (auto* tabs : {&state.tabs, &state.closedTabs})
    for (TabConfig& tab : *tabs) durable = store_secrets_of(tab, kept) && durable;
  return durable;
}

void strip_tab_secrets(AppState& state) {
  for (auto* tabs : {&state.tabs, &state.closedTabs})
    for (TabConfig& tab : *tabs)
      for (const TabSecret& secret : kTabSecrets) (tab.*secret.field).reset();
}

bool restore_tab_secret(TabConfig& tab, const TabSecret& secret) {
  auto& field = tab.*secret.field;
  std::optional<std::string> held = std::move(field);
  field.reset();
  const std::string name = secret_entry_name(secret, tab);
  const bool holds = held && !held->empty();
  if (secret.keeping == Keeping::session) {
    if (holds) credential_keep_for_session(name, *held);
    field = credential_read_kept(name);
    return holds;
  }
  const bool moved = holds && credential_save(name, *held);
  if (holds && !moved) {
    field = std::move(held);
    return false;
  }
  field = credential_read(name);
  return moved;
}

}  // namespace corvix::store
