// The connection settings of a saved FTP or FTPS tab, and its login.
#pragma once

#include <string_view>

#include "core/base.h"
#include "state/app_state.h"
#include "transfer/ftp/session.h"

namespace corvix::transfer::ftp {

// From the open tabs of `state` (closed tabs are not searched). Active mode
// is refused here, before anything is connected.
Result<FtpSettings> ftp_settings_of_tab(const AppState& state, std::string_view tab_id);

// Loads the saved workspace (passwords from the credential store), then
// connects and logs in.
Result<FtpSession> ftp_connect_tab(std::string_view tab_id);

}  // namespace corvix::transfer::ftp
