#include "state/state_file.h"

#include <chrono>
#include <mutex>

#include "base/log.h"
#include "core/base.h"
#include "core/data_file_lock.h"
#include "platform/files.h"
#include "core/data_dir.h"
#include "state/tab_secrets.h"

namespace corvix::store {

namespace {


void set_aside(const std::filesystem::path& path) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::filesystem::path aside = path;
  aside += ".bad-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    log::error(kLogTarget, "Failed to set the unreadable state file aside as " + aside.string() + ": " + ec.message());
  } else {
    log::error(kLogTarget, "Unreadable state file kept as " + aside.string());
  }
}

// A pass over every tab's given secrets; true when one moved into the store.
bool restore_pass(AppState& state, std::initializer_list<TabSecret> secrets) {
  bool moved = false;
  for (auto* tabs : {&state.tabs, &state.closedTabs})
    for (TabConfig& tab : *tabs)
      for (const TabSecret& secret : secrets) moved = restore_tab_secret(tab, secret) || moved;
  return moved;
}

// The state file with the record's secrets taken out.
void rewrite_without_secrets(const AppState& state) {
  AppState copy = state;
  store_tab_secrets(copy);
  write_state_file(copy);
}

AppState load_locked() {
  const std::filesystem::path path = state_file_path();
  auto text = platform::read_file(path);
  if (!text) {
    log::error(kLogTarget, "Failed to read state file; using defaults: " + text.error());
    set_aside(path);
    return default_app_state();
  }
  if (!text.value()) return default_app_state();

  auto parsed = app_state_from_json_text(*text.value());
  if (!parsed) {
    log::error(kLogTarget, "Failed to parse state file; using defaults: " + parsed.error());
    set_aside(path);
    return default_app_state();
  }
  AppState state = std::move(parsed).value();
  state.cmdAliasSettings = merge_default_aliases(state.cmdAliasSettings);
  if (restore_pass(state, {kSshPassword, kSshPassphrase})) rewrite_without_secrets(state);
  if (restore_pass(state, {kFtpPassword, kRdpPassword, kDeskToken})) rewrite_without_secrets(state);
  return state;
}

Status save_locked(const AppState& state) {
  AppState copy = state;
  copy.cmdAliasSettings = merge_default_aliases(state.cmdAliasSettings);
  if (auto owners = check_secret_owners(copy); !owners) return owners;
  // The file first: a write that fails leaves the credential store as it was.
  AppState without_secrets = copy;
  strip_tab_secrets(without_secrets);
  if (auto written = write_state_file(without_secrets); !written) return written;
  if (!store_tab_secrets(copy)) return Error{std::string(kCredentialStoreUnavailable), ErrorKind::unavailable};
  return {};
}

}  // namespace

std::filesystem::path state_file_path() { return data_dir() / "corvix-state.json"; }

// A load reads a file that is only ever replaced whole, so it goes on without
// the other process's lock rather than fail.
AppState load_state() {
  const DataFileLock lock(state_file_path());
  return load_locked();
}

Status save_state(const AppState& state) {
  const DataFileLock lock(state_file_path());
  if (!lock.status()) return lock.status().failure().with_context("Failed to save the workspace");
  return save_locked(state);
}

Status update_state(const std::function<bool(AppState&)>& change) {
  const DataFileLock lock(state_file_path());
  if (!lock.status()) return lock.status().failure().with_context("Failed to save the workspace");
  AppState state = load_locked();
  if (!change(state)) return {};
  return save_locked(state);
}

Status write_state_file(const AppState& state) {
  const std::filesystem::path path = state_file_path();
  ensure_parent_dir(path);
  if (auto written = platform::write_file_atomic(path, app_state_to_json_pretty(state)); !written) {
    const std::string message = "Failed to write state file " + path.string() + ": " + written.error();
    log::error(kLogTarget, message);
    return Error{message};
  }
  return {};
}

}  // namespace corvix::store
