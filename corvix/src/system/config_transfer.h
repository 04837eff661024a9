// The workspace as a file the user picks: exported without secrets, imported
// from an export document or a bare workspace; and the diagnostic report file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "state/app_state.h"
#include "core/base.h"

namespace corvix {

inline constexpr std::string_view kConfigExportFormat = "zembrik-cloud-shell-config";

// The export document: every tab and closed tab without its five secrets,
// keys sorted, two-space indentation.
Result<std::string> config_export_text(AppState state, std::int64_t exported_at_unix);
Status config_export(const std::filesystem::path& path, const AppState& state);

struct ImportedState {
  AppState state;
  bool secrets_kept_in_memory = false;  // no credential store answered
};

// Saves the file's workspace (its secrets to the credential store) and answers
// the workspace read back. A failure leaves the saved workspace as it was; a
// workspace saved without a credential store is imported, with the warning.
Result<ImportedState> config_import(const std::filesystem::path& path);

Status diagnostic_export(const std::filesystem::path& path, const Json& report);

}  // namespace corvix
