#include "bridge/command.h"

#include <algorithm>

#include "state/app_state.h"
#include "bridge/bodies.h"
#include "bridge/host_library_bodies.h"
#include "bridge/service_bodies.h"
#include "bridge/terminal_bodies.h"
#include "state/expect_rule.h"
#include "service_records.h"
#include "state/tab_config.h"

namespace corvix::bridge {

namespace {

const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
    // Persisted state and records
    {"auth_clear_pin_settings", Kind::sync, kNoContext, {}, &bodies::auth_clear_pin_settings},
    {"auth_clear_token", Kind::sync, kNoContext, {}, &bodies::auth_clear_token},
    {"auth_get_pin_settings", Kind::sync, kNoContext, {}, &bodies::auth_get_pin_settings},
    {"auth_get_token", Kind::sync, kNoContext, {}, &bodies::auth_get_token},
    {"auth_remember_clear", Kind::sync, kNoContext, {}, &bodies::auth_remember_clear},
    {"auth_remember_load", Kind::sync, kNoContext, {}, &bodies::auth_remember_load},
    {"auth_save_token", Kind::sync, kNoContext, {arg<std::string>("token")}, &bodies::auth_save_token},
    {"host_library_secret_delete", Kind::sync, kNoContext, {arg<std::string>("entryId")}, &bodies::host_library_secret_delete},
    {"host_library_secret_get", Kind::sync, kNoContext, {arg<std::string>("entryId"), arg<std::string>("secret")}, &bodies::host_library_secret_get},
    {"host_library_secret_set", Kind::sync, kNoContext, {arg<std::string>("entryId"), arg<std::string>("secret"), arg<std::string>("value")}, &bodies::host_library_secret_set},
    {"store_get", Kind::sync, kNoContext, {}, &bodies::store_get},
    {"store_set", Kind::sync, kNoContext, {arg<AppState>("state")}, &bodies::store_set},
    // Application start-up and shell
    {"announcement_get", Kind::async, kNoContext, {}, &bodies::announcement_get},
    {"app_confirm_close", Kind::sync, kAppStateHolder | kApp, {}, &bodies::app_confirm_close},
    {"app_version", Kind::sync, kNoContext, {}, &bodies::app_version},
    {"auth_remember_save", Kind::sync, kNoContext, {arg<std::string>("account"), optional_arg<std::string>("password")}, &bodies::auth_remember_save},
    {"autolaunch_set", Kind::blocking, kNoContext, {arg<bool>("enabled")}, &bodies::autolaunch_set},
    {"autolaunch_status", Kind::sync, kNoContext, {}, &bodies::autolaunch_status},
    {"config_export", Kind::sync, kNoContext, {arg<std::string>("path"), arg<AppState>("state")}, &bodies::config_export},
    {"config_import", Kind::sync, kNoContext, {arg<std::string>("path")}, &bodies::config_import},
    {"desk_set_orientation", Kind::sync, kApp, {arg<std::string>("orientation")}, &bodies::desk_set_orientation},
    {"diagnostic_export", Kind::sync, kNoContext, {arg<std::string>("path"), arg<Json>("report")}, &bodies::diagnostic_export},
    {"history_append_tab", Kind::sync, kNoContext, {arg<std::string>("tabId"), arg<std::string>("command")}, &bodies::history_append_tab},
    {"history_get_tab", Kind::sync, kNoContext, {arg<std::string>("tabId")}, &bodies::history_get_tab},
    {"local_desktop_path", Kind::sync, kNoContext, {}, &bodies::local_desktop_path},
    {"local_drives", Kind::sync, kNoContext, {}, &bodies::local_drives},
    {"local_list", Kind::sync, kNoContext, {arg<std::string>("path")}, &bodies::local_list},
    {"local_mkdir", Kind::sync, kNoContext, {arg<std::string>("path")}, &bodies::local_mkdir},
    {"local_open_file", Kind::sync, kNoContext, {arg<std::string>("path"), optional_arg<std::string>("editorPath")}, &bodies::local_open_file},
    {"local_remove", Kind::sync, kNoContext, {arg<std::string>("path"), arg<bool>("isDir")}, &bodies::local_remove},
    {"local_stat", Kind::sync, kNoContext, {arg<std::string>("path")}, &bodies::local_stat},
    {"read_text_file", Kind::sync, kNoContext, {arg<std::string>("path")}, &bodies::read_text_file},
    {"renderer_log_line", Kind::sync, kNoContext, {arg<std::string>("level"), arg<std::string>("message")}, &bodies::renderer_log_line},
    {"shell_integration_get", Kind::sync, kNoContext, {}, &bodies::shell_integration_get},
    {"shell_integration_set", Kind::sync, kNoContext, {arg<bool>("enabled")}, &bodies::shell_integration_set},
    {"ssh_config_hosts", Kind::sync, kNoContext, {}, &bodies::ssh_config_hosts},
    {"update_check", Kind::async, kNoContext, {}, &bodies::update_check},
    {"update_install", Kind::async, kApp, {arg<std::string>("installerUrl"), arg<std::string>("installerSha256")}, &bodies::update_install},
    {"usage_report", Kind::async, kNoContext, {arg<std::string>("token"), arg<UsageReportPayload>("payload")}, &bodies::usage_report},
    {"wallpaper_read_image", Kind::blocking, kNoContext, {arg<std::string>("path")}, &bodies::wallpaper_read_image},
    {"win_elevation_status", Kind::sync, kNoContext, {}, &bodies::win_elevation_status},
    {"win_request_elevation", Kind::sync, kApp, {arg<bool>("alreadyTried")}, &bodies::win_request_elevation},
    // Local terminals and session capture
    {"expect_clear", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::expect_clear},
    {"expect_set_rules", Kind::sync, kApp, {arg<std::string>("tabId"), arg<std::vector<ExpectRule>>("rules")}, &bodies::expect_set_rules},
    {"open_path", Kind::sync, kApp, {arg<std::string>("path")}, &bodies::open_path},
    {"reveal_path", Kind::sync, kApp, {arg<std::string>("path")}, &bodies::reveal_path},
    {"session_log_get_settings", Kind::sync, kApp, {}, &bodies::session_log_get_settings},
    {"session_log_list", Kind::sync, kApp, {optional_arg<std::uint64_t>("limit")}, &bodies::session_log_list},
    {"session_log_set_settings", Kind::sync, kApp, {arg<SessionLogSettings>("settings")}, &bodies::session_log_set_settings},
    {"session_rec_delete", Kind::sync, kApp, {arg<std::string>("path")}, &bodies::session_rec_delete},
    {"session_rec_dir", Kind::sync, kApp, {}, &bodies::session_rec_dir},
    {"session_rec_elapsed", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::session_rec_elapsed},
    {"session_rec_get_settings", Kind::sync, kApp, {}, &bodies::session_rec_get_settings},
    {"session_rec_list", Kind::sync, kApp, {optional_arg<std::uint64_t>("limit")}, &bodies::session_rec_list},
    {"session_rec_path", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::session_rec_path},
    {"session_rec_read", Kind::sync, kApp, {arg<std::string>("path")}, &bodies::session_rec_read},
    {"session_rec_set_paused", Kind::sync, kApp, {arg<std::string>("tabId"), arg<bool>("paused")}, &bodies::session_rec_set_paused},
    {"session_rec_set_settings", Kind::sync, kApp, {arg<SessionRecSettings>("settings")}, &bodies::session_rec_set_settings},
    {"session_rec_start", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::session_rec_start},
    {"session_rec_status", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::session_rec_status},
    {"session_rec_stop", Kind::sync, kApp, {arg<std::string>("tabId")}, &bodies::session_rec_stop},
    // SSH session and SFTP commands
    {"local_file_size", Kind::blocking, kNoContext, {arg<std::string>("path")}, nullptr},
    {"sftp_copy", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("srcPath"), arg<std::string>("dstPath"), arg<bool>("isDir"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_detect_encoding", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_download", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("remotePath"), arg<std::string>("localPath"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_download_resume", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("remotePath"), arg<std::string>("localPath"), arg<std::uint64_t>("offset"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_download_tree", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("remoteDir"), arg<std::string>("localDir"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_full_stat", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_get_speed_limit", Kind::async, kNoContext, {}, nullptr},
    {"sftp_list", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_mkdir", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_prepare_edit", Kind::async, kAppStateHolder | kApp, {arg<std::string>("tabId"), arg<std::string>("remotePath")}, nullptr},
    {"sftp_remove", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path"), arg<bool>("isDir")}, nullptr},
    {"sftp_rename", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("oldPath"), arg<std::string>("newPath")}, nullptr},
    {"sftp_set_speed_limit", Kind::async, kNoContext, {arg<std::uint64_t>("bytesPerSecond")}, nullptr},
    {"sftp_set_stat", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path"), optional_arg<std::uint32_t>("perms"), optional_arg<std::uint32_t>("uid"), optional_arg<std::uint32_t>("gid")}, nullptr},
    {"sftp_stat", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_touch", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"sftp_upload", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("localPath"), arg<std::string>("remotePath"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_upload_bytes", Kind::async, kAppStateHolder, {}, &bodies::sftp_upload_bytes},
    {"sftp_upload_resume", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("localPath"), arg<std::string>("remotePath"), arg<std::uint64_t>("offset"), optional_arg<std::string>("opId")}, nullptr},
    {"sftp_upload_tree", Kind::async, kApp | kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("localDir"), arg<std::string>("remoteDir"), optional_arg<std::string>("opId")}, nullptr},
    {"ssh_batch_exec", Kind::async, kAppStateHolder, {arg<std::vector<std::string>>("tabIds"), arg<std::string>("command"), arg<std::uint64_t>("maxConcurrency")}, nullptr},
    {"ssh_diagnose", Kind::async, kNoContext, {arg<TabConfig>("config")}, nullptr},
    {"ssh_exec", Kind::async, kAppStateHolder, {arg<std::string>("tabId"), arg<std::string>("command")}, nullptr},
    {"ssh_respond_auth_prompt", Kind::async, kNoContext, {arg<std::string>("tabId"), optional_arg<std::vector<std::string>>("responses")}, nullptr},
    {"terminal_create", Kind::async, kAppStateHolder | kApp, {arg<std::string>("tabId"), arg<TabConfig>("config"), optional_arg<std::uint16_t>("cols"), optional_arg<std::uint16_t>("rows")}, &bodies::terminal_create, "tabId"},
    {"terminal_destroy", Kind::async, kAppStateHolder | kApp, {arg<std::string>("tabId")}, &bodies::terminal_destroy, "tabId"},
    {"terminal_resize", Kind::async, kAppStateHolder | kApp, {arg<std::string>("tabId"), arg<std::uint16_t>("cols"), arg<std::uint16_t>("rows")}, &bodies::terminal_resize, "tabId"},
    {"terminal_write", Kind::async, kAppStateHolder | kApp, {arg<std::string>("tabId"), arg<std::string>("data")}, &bodies::terminal_write, "tabId"},
    // FTP client
    {"ftp_copy", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("srcPath"), arg<std::string>("dstPath"), arg<bool>("isDir")}, nullptr},
    {"ftp_detect_encoding", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"ftp_download", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("remotePath"), arg<std::string>("localPath")}, nullptr},
    {"ftp_download_tree", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("remoteDir"), arg<std::string>("localDir")}, nullptr},
    {"ftp_list", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"ftp_mkdir", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"ftp_prepare_edit", Kind::blocking, kApp, {arg<std::string>("tabId"), arg<std::string>("remotePath")}, nullptr},
    {"ftp_remove", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path"), arg<bool>("isDir")}, nullptr},
    {"ftp_rename", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("oldPath"), arg<std::string>("newPath")}, nullptr},
    {"ftp_stat", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"ftp_touch", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("path")}, nullptr},
    {"ftp_upload", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("localPath"), arg<std::string>("remotePath")}, nullptr},
    {"ftp_upload_tree", Kind::blocking, kNoContext, {arg<std::string>("tabId"), arg<std::string>("localDir"), arg<std::string>("remoteDir")}, nullptr},
    // RDP client embedding
    {"rdp_focus", Kind::blocking, kAppStateHolder, {arg<std::string>("tabId")}, nullptr},
    {"rdp_fullscreen_cover", Kind::blocking, kApp, {arg<bool>("enable")}, nullptr},
    {"rdp_heal_typing", Kind::blocking, kAppStateHolder, {arg<std::string>("tabId"), arg<std::vector<std::string>>("codes")}, nullptr},
    {"rdp_set_bounds", Kind::blocking, kAppStateHolder, {arg<std::string>("tabId"), arg<std::int32_t>("x"), arg<std::int32_t>("y"), arg<std::int32_t>("w"), arg<std::int32_t>("h")}, nullptr},
    {"rdp_set_overlay_holes", Kind::blocking, kAppStateHolder, {arg<std::string>("tabId"), arg<std::vector<Rect>>("holes")}, nullptr},
    {"rdp_set_visible", Kind::blocking, kAppStateHolder, {arg<std::string>("tabId"), arg<bool>("visible")}, nullptr},
    {"rdp_start", Kind::blocking, kAppStateHolder | kApp, {arg<std::string>("tabId"), arg<TabConfig>("config"), arg<std::int32_t>("x"), arg<std::int32_t>("y"), arg<std::int32_t>("w"), arg<std::int32_t>("h")}, nullptr},
    {"rdp_stop", Kind::sync, kAppStateHolder, {arg<std::string>("tabId")}, nullptr},
    // Remote-desktop viewer session and hosting
    {"desk_close", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room")}, nullptr},
    {"desk_focus", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room")}, nullptr},
    {"desk_host_open_a11y_settings", Kind::sync, kApp, {}, &bodies::desk_host_open_a11y_settings},
    {"desk_host_self_test", Kind::sync, kApp, {}, &bodies::desk_host_self_test},
    {"desk_host_start", Kind::sync, kApp, {arg<std::string>("relayHost"), arg<std::uint16_t>("relayPort"), arg<std::string>("room"), arg<std::string>("token")}, &bodies::desk_host_screen_sharing},
    {"desk_host_status", Kind::sync, kApp, {}, &bodies::desk_host_screen_sharing},
    {"desk_host_stop", Kind::sync, kApp, {}, &bodies::desk_host_screen_sharing},
    {"desk_list", Kind::async, kNoContext, {}, nullptr},
    {"desk_open_control", Kind::async, kApp, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<std::string>("relay"), optional_arg<std::string>("relayWss"), arg<std::string>("token"), arg<std::string>("title"), optional_arg<std::uint16_t>("quality"), optional_arg<std::uint16_t>("qcap"), optional_arg<DeskRect>("embed")}, nullptr},
    {"desk_set_bounds", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<std::int32_t>("x"), arg<std::int32_t>("y"), arg<std::int32_t>("w"), arg<std::int32_t>("h")}, nullptr},
    {"desk_set_fullscreen", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<bool>("on")}, nullptr},
    {"desk_set_holes", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<DeskRect>("bounds"), arg<std::vector<Rect>>("holes")}, nullptr},
    {"desk_set_visible", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<bool>("visible")}, nullptr},
    {"desk_system_action", Kind::async, kNoContext, {arg<std::string>("deviceId"), arg<std::string>("room"), arg<std::uint8_t>("action")}, nullptr},
    {"vdd_install", Kind::blocking, kNoContext, {}, nullptr},
    {"vdd_remove", Kind::blocking, kNoContext, {}, nullptr},
    {"vdd_status", Kind::sync, kNoContext, {}, &bodies::vdd_status},
    // Account, sync, devices and relay tunnels
    {"assist_decide", Kind::async, kNoContext, {arg<std::string>("requestId"), arg<bool>("approve")}, nullptr},
    {"auth_open_external", Kind::async, kApp, {arg<std::string>("url")}, nullptr},
    {"auth_save_pin_settings", Kind::sync, kNoContext, {arg<PinSettings>("settings")}, &bodies::auth_save_pin_settings},
    {"auth_sso_exchange", Kind::async, kNoContext, {arg<std::string>("code")}, nullptr},
    {"auth_sso_login_email_code", Kind::async, kNoContext, {arg<std::string>("email"), arg<std::string>("code")}, nullptr},
    {"auth_sso_login_password", Kind::async, kNoContext, {arg<std::string>("account"), arg<std::string>("password")}, nullptr},
    {"auth_sso_login_sms", Kind::async, kNoContext, {arg<std::string>("phone"), arg<std::string>("code")}, nullptr},
    {"auth_sso_logout", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"auth_sso_profile", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"auth_sso_register_email", Kind::async, kNoContext, {arg<std::string>("email"), arg<std::string>("password"), arg<std::string>("code")}, nullptr},
    {"auth_sso_send_email_code", Kind::async, kNoContext, {arg<std::string>("email"), arg<std::string>("purpose")}, nullptr},
    {"auth_sso_send_sms_code", Kind::async, kNoContext, {arg<std::string>("phone"), arg<std::string>("purpose")}, nullptr},
    {"auth_sso_web_handoff", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"auth_sso_wechat_qr", Kind::async, kNoContext, {}, nullptr},
    {"auth_sso_wechat_status", Kind::async, kNoContext, {arg<std::string>("state")}, nullptr},
    {"devices_access_logs", Kind::async, kNoContext, {arg<std::string>("sid"), optional_arg<std::string>("deviceId"), optional_arg<std::uint64_t>("limit")}, nullptr},
    {"devices_assist_cancel", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("requestId")}, nullptr},
    {"devices_assist_config", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<std::string>("action")}, nullptr},
    {"devices_assist_poll", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("requestId")}, nullptr},
    {"devices_assist_request", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("code"), optional_arg<std::string>("verifyCode"), optional_arg<std::string>("deviceName")}, nullptr},
    {"devices_assist_self", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_authorize", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<std::string>("password"), optional_arg<std::string>("totpCode"), optional_arg<std::string>("authMode"), optional_arg<std::string>("winUser")}, nullptr},
    {"devices_close_tunnel", Kind::async, kNoContext, {arg<std::uint16_t>("port")}, nullptr},
    {"devices_desk_current", Kind::async, kNoContext, {}, nullptr},
    {"devices_desk_session", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("ticket"), arg<std::string>("deviceId"), optional_arg<bool>("force")}, nullptr},
    {"devices_desk_status", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("ticket"), arg<std::string>("deviceId"), arg<std::string>("room")}, nullptr},
    {"devices_desk_stop", Kind::async, kNoContext, {}, nullptr},
    {"devices_get_prefs", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"devices_job_result", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("ticket"), arg<std::string>("jobId")}, nullptr},
    {"devices_list", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"devices_open_tunnel", Kind::async, kApp, {arg<std::string>("sid"), arg<std::string>("ticket"), arg<std::string>("deviceId"), optional_arg<std::uint16_t>("targetPort"), optional_arg<std::string>("baseUrl")}, nullptr},
    {"devices_register", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("name")}, nullptr},
    {"devices_revoke", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_rotate_credential", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_set_password", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<std::string>("password")}, nullptr},
    {"devices_set_policy", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<bool>("enabled"), optional_arg<std::string>("controlMode"), optional_arg<std::uint64_t>("ticketTtlSecs")}, nullptr},
    {"devices_set_prefs", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("payload")}, nullptr},
    {"devices_set_win_cred", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<std::string>("password"), optional_arg<std::string>("winUser"), optional_arg<std::string>("winPassword"), optional_arg<bool>("clear"), optional_arg<std::string>("authMode")}, nullptr},
    {"devices_status", Kind::async, kSharedAgent, {}, nullptr},
    {"devices_ticket_list", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"devices_ticket_revoke", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("ticketId")}, nullptr},
    {"devices_totp_confirm", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId"), arg<std::string>("secret"), arg<std::string>("code")}, nullptr},
    {"devices_totp_init", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_totp_remove", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_unattended_bootstrap", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_unattended_status", Kind::async, kNoContext, {arg<std::string>("sid"), arg<std::string>("deviceId")}, nullptr},
    {"devices_unregister", Kind::async, kNoContext, {arg<std::string>("sid")}, nullptr},
    {"sync_pull", Kind::async, kNoContext, {arg<std::string>("token"), optional_arg<std::string>("deviceId")}, nullptr},
    {"sync_push", Kind::async, kNoContext, {arg<std::string>("token"), arg<SyncBlob>("blob"), optional_arg<std::string>("deviceId")}, nullptr},
    {"win_bootstrap_remote_access", Kind::blocking, kNoContext, {}, nullptr},
    {"win_teardown_remote_access", Kind::blocking, kNoContext, {}, nullptr},
    {"win_unattended_set_enabled", Kind::sync, kNoContext, {arg<bool>("enabled")}, &bodies::win_unattended_set_enabled},
    {"win_unattended_status", Kind::sync, kNoContext, {}, &bodies::win_unattended_status},

  };
  return commands;
}

constexpr std::size_t kShortest = 8;
constexpr std::size_t kLongest = 28;

// The commands grouped by the length of their names.
struct ByLength {
  std::array<std::vector<const Command*>, kLongest + 1> names;

  ByLength() {
    for (const Command& command : table()) names.at(command.name.size()).push_back(&command);
  }
};

}  // namespace

std::span<const Command> command_table() { return table(); }

const Command* find_command(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return nullptr;
  static const ByLength by_length;
  for (const Command* command : by_length.names[name.size()])
    if (command->name == name) return command;
  return nullptr;
}

}  // namespace corvix::bridge
