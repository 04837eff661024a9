#include "bridge/bodies.h"

#include "state/app_state.h"
#include "bridge/raw_upload.h"
#include "state/history.h"
#include "core/log_sink.h"
#include "core/quit.h"
#include "system/autostart.h"
#include "platform/process.h"
#include "result_records.h"
#include "terminal/shell_launch/shell_integration.h"
#include "account/sign_in.h"
#include "state/state_file.h"
#include "system/unattended.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::bridge::bodies {

namespace {

constexpr std::string_view kVersion = CORVIX_VERSION;

template <class T>
std::string json(const T& value) {
  return record::to_text(value, record::Style::compact);
}

template <class T>
std::string json_or_null(const std::optional<T>& value) {
  return value ? json(*value) : "null";
}

Outcome null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return std::string("null");
}

}  // namespace

Outcome app_version(App&, const Args&) { return json(std::string(kVersion)); }

Outcome app_confirm_close(App& app, const Args&) {
  quit::confirm_close(app);
  return std::string("null");
}

// A relaunch through an elevation prompt has no counterpart here.
Outcome win_request_elevation(App&, const Args& args) {
  if (args.get<bool>(0) || platform::is_elevated()) return std::string("null");
  return Error{"relaunching with administrator rights is not supported on this platform"};
}

Outcome store_get(App&, const Args&) { return app_state_to_json(store::load_state()); }

// A failed write is the command's failure (also when a secret could only be
// kept in memory), never reported as success.
Outcome store_set(App&, const Args& args) { return null_or_error(store::save_state(args.get<AppState>(0))); }

Outcome auth_get_token(App&, const Args&) { return json_or_null(store::auth_get_token()); }

Outcome auth_save_token(App&, const Args& args) {
  store::auth_save_token(args.get<std::string>(0));
  return std::string("null");
}

Outcome auth_clear_token(App&, const Args&) {
  store::auth_clear_token();
  return std::string("null");
}

Outcome auth_get_pin_settings(App&, const Args&) { return json_or_null(store::load_pin_settings()); }

Outcome auth_save_pin_settings(App&, const Args& args) {
  return null_or_error(store::save_pin_settings_file(args.get<PinSettings>(0)));
}

Outcome auth_clear_pin_settings(App&, const Args&) {
  store::delete_pin_settings_file();
  return std::string("null");
}

Outcome auth_remember_load(App&, const Args&) {
  auto login = store::auth_remember_load();
  if (!login) return Error{login.error()};
  return json_or_null(login.value());
}

Outcome auth_remember_clear(App&, const Args&) { return null_or_error(store::auth_remember_clear()); }

Outcome win_elevation_status(App&, const Args&) { return json(ElevationStatus{platform::is_elevated()}); }

Outcome autolaunch_status(App&, const Args&) {
  return json(AutolaunchStatus{autostart_entry_exists(), platform::is_elevated(), true});
}

Outcome win_unattended_status(App&, const Args&) { return unattended_state_to_json(load_unattended_state()); }

Outcome win_unattended_set_enabled(App&, const Args& args) {
  UnattendedState state = load_unattended_state();
  state.enabled = args.get<bool>(0);
  save_unattended_state(state);
  return unattended_state_to_json(state);
}

// There is no virtual display driver on this platform.
Outcome vdd_status(App&, const Args&) {
  VddStatus status;
  status.supported = false;
  status.elevated = platform::is_elevated();
  return vdd_status_to_json(status);
}

Outcome shell_integration_get(App&, const Args&) { return std::string(shell_integration_enabled() ? "true" : "false"); }

Outcome shell_integration_set(App&, const Args& args) { return null_or_error(set_shell_integration(args.get<bool>(0))); }

Outcome auth_remember_save(App&, const Args& args) {
  const std::string& account = args.get<std::string>(0);
  if (trim_white_space(account).empty()) return Error{"账号为空，不保存"};
  return null_or_error(store::save_remembered_login(account, args.get_optional<std::string>(1)));
}

Outcome history_get_tab(App& app, const Args& args) {
  return json(history::history_get_tab(app, args.get<std::string>(0)));
}

Outcome history_append_tab(App& app, const Args& args) {
  return json(history::history_append_tab(app, args.get<std::string>(0), args.get<std::string>(1)));
}

Outcome renderer_log_line(App&, const Args& args) {
  corvix::renderer_log_line(args.get<std::string>(0), args.get<std::string>(1));
  return std::string("null");
}

Outcome desk_host_open_a11y_settings(App&, const Args&) { return Error{"无障碍设置仅在 Android 端可用"}; }
Outcome desk_host_self_test(App&, const Args&) { return Error{"屏幕共享自检仅在 Android 端可用"}; }
Outcome desk_host_screen_sharing(App&, const Args&) { return Error{"屏幕共享仅在 Android 端可用"}; }
Outcome desk_set_orientation(App&, const Args&) { return Error{"强制横屏仅在 Android 端可用"}; }

Outcome sftp_upload_bytes(App&, const Args& args) {
  const auto upload = read_raw_upload(args.call());
  if (!upload) return Error{upload.error()};
  return Error{"sftp_upload_bytes: not available yet"};
}

}  // namespace corvix::bridge::bodies
