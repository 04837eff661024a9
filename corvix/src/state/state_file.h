// The workspace state file corvix-state.json in the data directory. Every
// load reads the file again and every save rewrites it whole; one lock, shared
// by every process on the same data directory, orders all of them, and
// load-change-save sequences too.
#pragma once

#include <filesystem>
#include <functional>

#include "state/app_state.h"
#include "core/base.h"

namespace corvix::store {

std::filesystem::path state_file_path();

// The workspace from the file, default aliases merged in and every tab's
// secrets filled in from the credential store; the default workspace when there
// is no file. A file that cannot be read or parsed is logged and renamed aside
// (corvix-state.json.bad-<unix-ms>) so that no later save overwrites it.
AppState load_state();

inline constexpr std::string_view kCredentialStoreUnavailable = "credential store unavailable";

// Writes a copy of the workspace with the default aliases merged in and its
// secrets moved into the credential store; the caller's record keeps them.
// Fails, changing nothing, when the file cannot be written or two tabs with one
// id hold different secrets; fails with kCredentialStoreUnavailable, of kind
// unavailable, when a secret meant for the durable store could only be kept in
// memory (the file is written all the same, without it).
Status save_state(const AppState& state);

// load_state, `change`, then save_state when `change` returns true, all under
// the lock.
Status update_state(const std::function<bool(AppState&)>& change);

// Writes the record as it is (secrets included, if it holds any).
Status write_state_file(const AppState& state);

}  // namespace corvix::store
