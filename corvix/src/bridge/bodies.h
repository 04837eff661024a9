// The bodies that the bridge answers itself, and the thin ones over the
// persisted state and sign-in secrets.
#pragma once

#include "bridge/command.h"

namespace corvix::bridge::bodies {

using Outcome = Result<std::string>;

Outcome app_version(App&, const Args&);
Outcome app_confirm_close(App&, const Args&);
Outcome win_request_elevation(App&, const Args&);
Outcome store_get(App&, const Args&);
Outcome store_set(App&, const Args&);

Outcome auth_get_token(App&, const Args&);
Outcome auth_save_token(App&, const Args&);
Outcome auth_clear_token(App&, const Args&);
Outcome auth_get_pin_settings(App&, const Args&);
Outcome auth_save_pin_settings(App&, const Args&);
Outcome auth_clear_pin_settings(App&, const Args&);
Outcome auth_remember_load(App&, const Args&);
Outcome auth_remember_clear(App&, const Args&);

Outcome win_elevation_status(App&, const Args&);
Outcome autolaunch_status(App&, const Args&);
Outcome win_unattended_status(App&, const Args&);
Outcome win_unattended_set_enabled(App&, const Args&);
Outcome vdd_status(App&, const Args&);

Outcome shell_integration_get(App&, const Args&);
Outcome shell_integration_set(App&, const Args&);
Outcome auth_remember_save(App&, const Args&);
Outcome renderer_log_line(App&, const Args&);
Outcome history_get_tab(App&, const Args&);
Outcome history_append_tab(App&, const Args&);

// Phone-only features: fixed refusals.
Outcome desk_host_open_a11y_settings(App&, const Args&);
Outcome desk_host_self_test(App&, const Args&);
Outcome desk_host_screen_sharing(App&, const Args&);  // desk_host_status, _stop, _start
Outcome desk_set_orientation(App&, const Args&);

// The raw-binary convention's checks; the transfer itself comes with SFTP.
Outcome sftp_upload_bytes(App&, const Args&);

}  // namespace corvix::bridge::bodies
