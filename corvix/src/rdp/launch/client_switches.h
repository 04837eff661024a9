// The environment switches of RDP launches, read at every use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base.h"
#include "rdp/launch/client_arguments.h"

namespace corvix::rdp {

bool dynres_enabled();       // ZEMBRIK_RDP_DYNRES "1" or "true"
bool keep_proxy();           // ZEMBRIK_RDP_KEEP_PROXY "1" or "true"
bool client_trace_enabled();  // ZEMBRIK_RDP_CLIP_DEBUG "1" or "true", or dynres
ClientFlavour client_flavour();  // ZEMBRIK_RDP_CLIENT "freerdp3", else FreeRDP 2

// The per-tab debug log: on unless ZEMBRIK_RDP_CLIP_DEBUG is "0" or "false"
// (dynres keeps it on).
std::optional<std::filesystem::path> debug_log_path(const std::string& tab_id);
void debug_log_append(const std::filesystem::path& path, std::string_view bytes);
void debug_log_line(const std::string& tab_id, std::string_view text);
void debug_log_reset(const std::filesystem::path& path);

// ZEMBRIK_FREERDP_PATH when set (it must name a file), else xfreerdp on PATH.
Result<std::string> locate_rdp_client();
std::optional<std::string> downloads_folder();

}  // namespace corvix::rdp
