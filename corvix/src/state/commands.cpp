#include "state/commands.h"

#include <array>

#include "state/app_state.h"
#include "state/credentials.h"
#include "state/history.h"
#include "state/state_file.h"

namespace corvix::state {

namespace {

struct HistoryAppendTab {
  std::string tabId;
  std::string command;
};

struct HistoryGetTab {
  std::string tabId;
};

struct HostLibrarySecretDelete {
  std::string entryId;
};

struct HostLibrarySecretGet {
  std::string entryId;
  std::string secret;
};

struct HostLibrarySecretSet {
  std::string entryId;
  std::string secret;
  std::string value;
};

struct StoreSet {
  AppState state;
};

}  // namespace

}  // namespace corvix::state

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::state::HistoryAppendTab, tabId, command);

ZEMBRIK_RECORD(corvix::state::HistoryGetTab, tabId);

ZEMBRIK_RECORD(corvix::state::HostLibrarySecretDelete, entryId);

ZEMBRIK_RECORD(corvix::state::HostLibrarySecretGet, entryId, secret);

ZEMBRIK_RECORD(corvix::state::HostLibrarySecretSet, entryId, secret, value);

ZEMBRIK_RECORD(corvix::state::StoreSet, state);

}  // namespace zembrik::record

namespace corvix::state {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;
using bridge::to_json;

CommandResult store_get() { return app_state_to_json(store::load_state()); }

// A failed write is the command's failure (also when a secret could only be
// kept in memory), never reported as success.
CommandResult store_set(const StoreSet& args) { return null_or_error(store::save_state(args.state)); }

CommandResult history_get_tab(history::Store& history, const HistoryGetTab& args) {
  return to_json(history.get_tab(args.tabId));
}

CommandResult history_append_tab(history::Store& history, const HistoryAppendTab& args) {
  return to_json(history.append_tab(args.tabId, args.command));
}

// The host library's secrets: one credential-store entry per secret and host
// entry, named after the entry's id. The list itself lives in the page.
constexpr std::array<std::string_view, 2> kSecrets = {"password", "passphrase"};

bool is_base36(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// "host-", the creation time in base 36, "-" and six base-36 characters.
bool is_entry_id(std::string_view id) {
  constexpr std::string_view prefix = "host-";
  constexpr std::size_t suffix = 6;
  if (!id.starts_with(prefix) || id.size() < prefix.size() + 2 + suffix) return false;
  const std::size_t dash = id.size() - suffix - 1;
  if (id[dash] != '-') return false;
  for (std::size_t i = prefix.size(); i < id.size(); ++i)
    if (i != dash && !is_base36(id[i])) return false;
  return true;
}

// The credential-store name of one secret ("password" or "passphrase") of a
// host-library entry; an error for an id or secret outside the allowed forms.
Result<std::string> host_library_secret_name(std::string_view entry_id, std::string_view secret) {
  if (!is_entry_id(entry_id)) return Error{"invalid host library entry id"};
  bool known = false;
  for (std::string_view name : kSecrets) known = known || name == secret;
  if (!known) return Error{"unknown host library secret `" + std::string(secret) + "`"};
  return "host-library-" + std::string(secret) + ":" + std::string(entry_id);
}

// An empty value removes the entry's secret.
CommandResult host_library_secret_set(const HostLibrarySecretSet& args) {
  const auto name = host_library_secret_name(args.entryId, args.secret);
  if (!name) return name.failure();
  return null_or_error(args.value.empty() ? store::credential_remove(name.value())
                                          : store::credential_write(name.value(), args.value));
}

CommandResult host_library_secret_get(const HostLibrarySecretGet& args) {
  const auto name = host_library_secret_name(args.entryId, args.secret);
  if (!name) return name.failure();
  const auto value = store::credential_lookup(name.value());
  if (!value) return value.failure();
  return value.value() ? to_json(*value.value()) : std::string("null");
}

// Removes every secret of the entry.
CommandResult host_library_secret_delete(const HostLibrarySecretDelete& args) {
  for (std::string_view secret : kSecrets) {
    const auto name = host_library_secret_name(args.entryId, secret);
    if (!name) return name.failure();
    if (const Status removed = store::credential_remove(name.value()); !removed) return removed.failure();
  }
  return std::string("null");
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&history_append_tab, std::vector<std::string>>("history_append_tab", Kind::sync),
      command<&history_get_tab, std::vector<std::string>>("history_get_tab", Kind::sync),
      command<&host_library_secret_delete, void>("host_library_secret_delete", Kind::sync),
      command<&host_library_secret_get, std::optional<std::string>>("host_library_secret_get", Kind::sync),
      command<&host_library_secret_set, void>("host_library_secret_set", Kind::sync),
      command<&store_get, AppState>("store_get", Kind::sync),
      command<&store_set, void>("store_set", Kind::sync),
  };
  return table;
}

}  // namespace corvix::state
