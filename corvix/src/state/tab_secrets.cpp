#include "state/tab_secrets.h"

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
    case ShellType::Ssh: return {kSshSecrets, {}};
    case ShellType::Ftp:
    case ShellType::Ftps: return {kFtpSecrets, {}};
    case ShellType::Rdp: return {kRdpSecrets, kLoginSecrets};
    case ShellType::Desk: return {kDeskSecrets, kLoginSecrets};
    default: return {{}, kTabSecrets};
  }
}

bool store_secrets_of(TabConfig& tab) {
  const SecretsOfType secrets = secrets_of(tab.shellType);
  for (const TabSecret& secret : secrets.cleared) credential_delete(secret_entry_name(secret, tab));
  bool durable = true;
  for (const TabSecret& secret : secrets.stored) {
    const auto& value = tab.*secret.field;
    if (value) durable = credential_save(secret_entry_name(secret, tab), *value) && durable;
  }
  for (const TabSecret& secret : kTabSecrets) (tab.*secret.field).reset();
  return durable;
}

}  // namespace

std::string secret_entry_name(const TabSecret& secret, const TabConfig& tab) {
  return std::string(secret.prefix) + tab.id;
}

bool store_tab_secrets(AppState& state) {
  bool durable = true;
  for (auto* tabs : {&state.tabs, &state.closedTabs})
    for (TabConfig& tab : *tabs) durable = store_secrets_of(tab) && durable;
  return durable;
}

bool restore_tab_secret(TabConfig& tab, const TabSecret& secret) {
  auto& field = tab.*secret.field;
  std::optional<std::string> held = std::move(field);
  field.reset();
  const std::string name = secret_entry_name(secret, tab);
  const bool moved = held && !held->empty() && credential_save(name, *held);
  if (held && !held->empty() && !moved) {
    field = std::move(held);
    return false;
  }
  field = credential_read(name);
  return moved;
}

}  // namespace corvix::store
