// Written by the command_contract tool from the native command and event tables; do not edit.
// Each command: how the dispatcher runs it and its arguments in order ("?" = optional).
export const COMMAND_CONTRACT = {
  announcement_get: { kind: 'async', args: {} },
  app_confirm_close: { kind: 'sync', args: {} },
  app_version: { kind: 'sync', args: {} },
  assist_decide: { kind: 'async', args: { requestId: 'string', approve: 'bool' } },
  auth_clear_pin_settings: { kind: 'sync', args: {} },
  auth_clear_token: { kind: 'sync', args: {} },
  auth_get_pin_settings: { kind: 'sync', args: {} },
  auth_get_token: { kind: 'sync', args: {} },
  auth_open_external: { kind: 'async', args: { url: 'string' } },
  auth_remember_clear: { kind: 'sync', args: {} },
  auth_remember_load: { kind: 'sync', args: {} },
  auth_remember_save: { kind: 'sync', args: { account: 'string', password: 'string?' } },
  auth_save_pin_settings: { kind: 'sync', args: { settings: 'PinSettings' } },
  auth_save_token: { kind: 'sync', args: { token: 'string' } },
  auth_sso_exchange: { kind: 'async', args: { code: 'string' } },
  auth_sso_login_email_code: { kind: 'async', args: { email: 'string', code: 'string' } },
  auth_sso_login_password: { kind: 'async', args: { account: 'string', password: 'string' } },
  auth_sso_login_sms: { kind: 'async', args: { phone: 'string', code: 'string' } },
  auth_sso_logout: { kind: 'async', args: { sid: 'string' } },
  auth_sso_profile: { kind: 'async', args: { sid: 'string' } },
  auth_sso_register_email: { kind: 'async', args: { email: 'string', password: 'string', code: 'string' } },
  auth_sso_send_email_code: { kind: 'async', args: { email: 'string', purpose: 'string' } },
  auth_sso_send_sms_code: { kind: 'async', args: { phone: 'string', purpose: 'string' } },
  auth_sso_web_handoff: { kind: 'async', args: { sid: 'string' } },
  auth_sso_wechat_qr: { kind: 'async', args: {} },
  auth_sso_wechat_status: { kind: 'async', args: { state: 'string' } },
  autolaunch_set: { kind: 'blocking', args: { enabled: 'bool' } },
  autolaunch_status: { kind: 'sync', args: {} },
  config_export: { kind: 'sync', args: { path: 'string', state: 'AppState' } },
  config_import: { kind: 'sync', args: { path: 'string' } },
  desk_close: { kind: 'blocking', args: { deviceId: 'string', room: 'string' } },
  desk_focus: { kind: 'blocking', args: { deviceId: 'string', room: 'string' } },
  desk_host_open_a11y_settings: { kind: 'sync', args: {} },
  desk_host_self_test: { kind: 'sync', args: {} },
  desk_host_start: { kind: 'sync', args: { relayHost: 'string', relayPort: 'u16', room: 'string', token: 'string' } },
  desk_host_status: { kind: 'sync', args: {} },
  desk_host_stop: { kind: 'sync', args: {} },
  desk_list: { kind: 'blocking', args: {} },
  desk_open_control: { kind: 'blocking', args: { deviceId: 'string', room: 'string', relay: 'string', relayWss: 'string?', token: 'string', title: 'string', quality: 'u16?', qcap: 'u16?', embed: 'DeskRect?' } },
  desk_set_bounds: { kind: 'blocking', args: { deviceId: 'string', room: 'string', x: 'i32', y: 'i32', w: 'i32', h: 'i32' } },
  desk_set_fullscreen: { kind: 'blocking', args: { deviceId: 'string', room: 'string', on: 'bool' } },
  desk_set_holes: { kind: 'blocking', args: { deviceId: 'string', room: 'string', bounds: 'DeskRect', holes: 'i32[4][]' } },
  desk_set_orientation: { kind: 'sync', args: { orientation: 'string' } },
  desk_set_visible: { kind: 'blocking', args: { deviceId: 'string', room: 'string', visible: 'bool' } },
  desk_supported: { kind: 'blocking', args: {} },
  desk_system_action: { kind: 'blocking', args: { deviceId: 'string', room: 'string', action: 'u8' } },
  devices_access_logs: { kind: 'async', args: { sid: 'string', deviceId: 'string?', limit: 'u64?' } },
  devices_assist_cancel: { kind: 'async', args: { sid: 'string', requestId: 'string' } },
  devices_assist_config: { kind: 'async', args: { sid: 'string', deviceId: 'string', action: 'string' } },
  devices_assist_poll: { kind: 'async', args: { sid: 'string', requestId: 'string' } },
  devices_assist_request: { kind: 'async', args: { sid: 'string', code: 'string', verifyCode: 'string?', deviceName: 'string?' } },
  devices_assist_self: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_authorize: { kind: 'async', args: { sid: 'string', deviceId: 'string', password: 'string', totpCode: 'string?', authMode: 'string?', winUser: 'string?' } },
  devices_close_tunnel: { kind: 'async', args: { port: 'u16' } },
  devices_desk_current: { kind: 'async', args: {} },
  devices_desk_session: { kind: 'async', args: { sid: 'string', ticket: 'string', deviceId: 'string', force: 'bool?' } },
  devices_desk_status: { kind: 'async', args: { sid: 'string', ticket: 'string', deviceId: 'string', room: 'string' } },
  devices_desk_stop: { kind: 'blocking', args: {} },
  devices_get_prefs: { kind: 'async', args: { sid: 'string' } },
  devices_job_result: { kind: 'async', args: { sid: 'string', ticket: 'string', jobId: 'string' } },
  devices_list: { kind: 'async', args: { sid: 'string' } },
  devices_open_tunnel: { kind: 'async', args: { sid: 'string', ticket: 'string', deviceId: 'string', targetPort: 'u16?', baseUrl: 'string?' } },
  devices_register: { kind: 'async', args: { sid: 'string', name: 'string' } },
  devices_revoke: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_rotate_credential: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_set_password: { kind: 'async', args: { sid: 'string', deviceId: 'string', password: 'string' } },
  devices_set_policy: { kind: 'async', args: { sid: 'string', deviceId: 'string', enabled: 'bool', controlMode: 'string?', ticketTtlSecs: 'u64?' } },
  devices_set_prefs: { kind: 'async', args: { sid: 'string', payload: 'string' } },
  devices_set_win_cred: { kind: 'async', args: { sid: 'string', deviceId: 'string', password: 'string', winUser: 'string?', winPassword: 'string?', clear: 'bool?', authMode: 'string?' } },
  devices_status: { kind: 'blocking', args: {} },
  devices_ticket_list: { kind: 'async', args: { sid: 'string' } },
  devices_ticket_revoke: { kind: 'async', args: { sid: 'string', ticketId: 'string' } },
  devices_totp_confirm: { kind: 'async', args: { sid: 'string', deviceId: 'string', secret: 'string', code: 'string' } },
  devices_totp_init: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_totp_remove: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_unattended_bootstrap: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_unattended_status: { kind: 'async', args: { sid: 'string', deviceId: 'string' } },
  devices_unregister: { kind: 'async', args: { sid: 'string' } },
  diagnostic_export: { kind: 'sync', args: { path: 'string', report: 'json' } },
  expect_clear: { kind: 'sync', args: { tabId: 'string' } },
  expect_set_rules: { kind: 'sync', args: { tabId: 'string', rules: 'ExpectRule[]' } },
  ftp_copy: { kind: 'blocking', args: { tabId: 'string', srcPath: 'string', dstPath: 'string', isDir: 'bool' } },
  ftp_detect_encoding: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  ftp_download: { kind: 'blocking', args: { tabId: 'string', remotePath: 'string', localPath: 'string' } },
  ftp_download_tree: { kind: 'blocking', args: { tabId: 'string', remoteDir: 'string', localDir: 'string' } },
  ftp_list: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  ftp_mkdir: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  ftp_prepare_edit: { kind: 'blocking', args: { tabId: 'string', remotePath: 'string' } },
  ftp_remove: { kind: 'blocking', args: { tabId: 'string', path: 'string', isDir: 'bool' } },
  ftp_rename: { kind: 'blocking', args: { tabId: 'string', oldPath: 'string', newPath: 'string' } },
  ftp_stat: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  ftp_touch: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  ftp_upload: { kind: 'blocking', args: { tabId: 'string', localPath: 'string', remotePath: 'string' } },
  ftp_upload_tree: { kind: 'blocking', args: { tabId: 'string', localDir: 'string', remoteDir: 'string' } },
  history_append_tab: { kind: 'sync', args: { tabId: 'string', command: 'string' } },
  history_get_tab: { kind: 'sync', args: { tabId: 'string' } },
  host_library_secret_delete: { kind: 'sync', args: { entryId: 'string' } },
  host_library_secret_get: { kind: 'sync', args: { entryId: 'string', secret: 'string' } },
  host_library_secret_set: { kind: 'sync', args: { entryId: 'string', secret: 'string', value: 'string' } },
  local_desktop_path: { kind: 'sync', args: {} },
  local_drives: { kind: 'sync', args: {} },
  local_file_size: { kind: 'blocking', args: { path: 'string' } },
  local_list: { kind: 'sync', args: { path: 'string' } },
  local_mkdir: { kind: 'sync', args: { path: 'string' } },
  local_open_file: { kind: 'sync', args: { path: 'string', editorPath: 'string?' } },
  local_remove: { kind: 'sync', args: { path: 'string', isDir: 'bool' } },
  local_stat: { kind: 'sync', args: { path: 'string' } },
  open_path: { kind: 'sync', args: { path: 'string' } },
  rdp_focus: { kind: 'blocking', args: { tabId: 'string' } },
  rdp_fullscreen_cover: { kind: 'blocking', args: { enable: 'bool' } },
  rdp_heal_typing: { kind: 'blocking', args: { tabId: 'string', codes: 'string[]' } },
  rdp_set_bounds: { kind: 'blocking', args: { tabId: 'string', x: 'i32', y: 'i32', w: 'i32', h: 'i32' } },
  rdp_set_overlay_holes: { kind: 'blocking', args: { tabId: 'string', holes: 'i32[4][]' } },
  rdp_set_visible: { kind: 'blocking', args: { tabId: 'string', visible: 'bool' } },
  rdp_start: { kind: 'blocking', args: { tabId: 'string', config: 'TabConfig', x: 'i32', y: 'i32', w: 'i32', h: 'i32' } },
  rdp_stop: { kind: 'sync', args: { tabId: 'string' } },
  read_text_file: { kind: 'sync', args: { path: 'string' } },
  renderer_log_line: { kind: 'sync', args: { level: 'string', message: 'string' } },
  reveal_path: { kind: 'sync', args: { path: 'string' } },
  session_log_get_settings: { kind: 'sync', args: {} },
  session_log_list: { kind: 'sync', args: { limit: 'u64?' } },
  session_log_set_settings: { kind: 'sync', args: { settings: 'SessionLogSettings' } },
  session_rec_delete: { kind: 'sync', args: { path: 'string' } },
  session_rec_dir: { kind: 'sync', args: {} },
  session_rec_elapsed: { kind: 'sync', args: { tabId: 'string' } },
  session_rec_get_settings: { kind: 'sync', args: {} },
  session_rec_list: { kind: 'sync', args: { limit: 'u64?' } },
  session_rec_path: { kind: 'sync', args: { tabId: 'string' } },
  session_rec_read: { kind: 'sync', args: { path: 'string' } },
  session_rec_set_paused: { kind: 'sync', args: { tabId: 'string', paused: 'bool' } },
  session_rec_set_settings: { kind: 'sync', args: { settings: 'SessionRecSettings' } },
  session_rec_start: { kind: 'sync', args: { tabId: 'string' } },
  session_rec_status: { kind: 'sync', args: { tabId: 'string' } },
  session_rec_stop: { kind: 'sync', args: { tabId: 'string' } },
  sftp_copy: { kind: 'blocking', args: { tabId: 'string', srcPath: 'string', dstPath: 'string', isDir: 'bool', opId: 'string?' } },
  sftp_detect_encoding: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_download: { kind: 'blocking', args: { tabId: 'string', remotePath: 'string', localPath: 'string', opId: 'string?' } },
  sftp_download_resume: { kind: 'blocking', args: { tabId: 'string', remotePath: 'string', localPath: 'string', offset: 'u64', opId: 'string?' } },
  sftp_download_tree: { kind: 'blocking', args: { tabId: 'string', remoteDir: 'string', localDir: 'string', opId: 'string?' } },
  sftp_full_stat: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_get_speed_limit: { kind: 'sync', args: {} },
  sftp_list: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_mkdir: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_prepare_edit: { kind: 'blocking', args: { tabId: 'string', remotePath: 'string' } },
  sftp_remove: { kind: 'blocking', args: { tabId: 'string', path: 'string', isDir: 'bool' } },
  sftp_rename: { kind: 'blocking', args: { tabId: 'string', oldPath: 'string', newPath: 'string' } },
  sftp_set_speed_limit: { kind: 'sync', args: { bytesPerSecond: 'u64' } },
  sftp_set_stat: { kind: 'blocking', args: { tabId: 'string', path: 'string', perms: 'u32?', uid: 'u32?', gid: 'u32?' } },
  sftp_stat: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_touch: { kind: 'blocking', args: { tabId: 'string', path: 'string' } },
  sftp_upload: { kind: 'blocking', args: { tabId: 'string', localPath: 'string', remotePath: 'string', opId: 'string?' } },
  sftp_upload_bytes: { kind: 'blocking', raw: true, args: {} },
  sftp_upload_resume: { kind: 'blocking', args: { tabId: 'string', localPath: 'string', remotePath: 'string', offset: 'u64', opId: 'string?' } },
  sftp_upload_tree: { kind: 'blocking', args: { tabId: 'string', localDir: 'string', remoteDir: 'string', opId: 'string?' } },
  shell_integration_get: { kind: 'sync', args: {} },
  shell_integration_set: { kind: 'sync', args: { enabled: 'bool' } },
  ssh_batch_exec: { kind: 'blocking', args: { tabIds: 'string[]', command: 'string', maxConcurrency: 'u64' } },
  ssh_config_hosts: { kind: 'sync', args: {} },
  ssh_diagnose: { kind: 'async', args: { config: 'TabConfig' } },
  ssh_exec: { kind: 'blocking', args: { tabId: 'string', command: 'string' } },
  ssh_respond_auth_prompt: { kind: 'async', args: { tabId: 'string', responses: 'string[]?' } },
  store_get: { kind: 'sync', args: {} },
  store_set: { kind: 'sync', args: { state: 'AppState' } },
  sync_pull: { kind: 'async', args: { token: 'string', deviceId: 'string?' } },
  sync_push: { kind: 'async', args: { token: 'string', blob: 'SyncBlob', deviceId: 'string?' } },
  terminal_ack: { kind: 'sync', args: { tabId: 'string', chars: 'u32' } },
  terminal_attach: { kind: 'sync', args: { tabId: 'string' } },
  terminal_create: { kind: 'async', args: { tabId: 'string', config: 'TabConfig', cols: 'u16?', rows: 'u16?' } },
  terminal_destroy: { kind: 'async', args: { tabId: 'string' } },
  terminal_resize: { kind: 'async', args: { tabId: 'string', cols: 'u16', rows: 'u16' } },
  terminal_write: { kind: 'async', args: { tabId: 'string', data: 'string' } },
  update_check: { kind: 'async', args: {} },
  update_install: { kind: 'async', args: { installerUrl: 'string', installerSha256: 'string' } },
  usage_report: { kind: 'async', args: { token: 'string', payload: 'UsageReportPayload' } },
  vdd_install: { kind: 'blocking', args: {} },
  vdd_remove: { kind: 'blocking', args: {} },
  vdd_status: { kind: 'sync', args: {} },
  wallpaper_read_image: { kind: 'blocking', args: { path: 'string' } },
  win_bootstrap_remote_access: { kind: 'blocking', args: {} },
  win_elevation_status: { kind: 'sync', args: {} },
  win_request_elevation: { kind: 'sync', args: { alreadyTried: 'bool' } },
  win_teardown_remote_access: { kind: 'blocking', args: {} },
  win_unattended_set_enabled: { kind: 'sync', args: { enabled: 'bool' } },
  win_unattended_status: { kind: 'sync', args: {} },
} as const;

// The records that answers and events hold, as the native side writes them.
export interface AgentStatus {
  registered: boolean;
  running: boolean;
  device_id: string;
  name: string;
  auto_enroll: boolean;
  relay_ready: boolean;
  last_heartbeat_at: string;
  last_error: string;
  lan_ip: string;
}
export interface AnnouncementResult {
  enabled: boolean;
  title: string;
  content: string;
  updatedAt: string;
}
export interface AppState {
  tabs: TabConfig[];
  closedTabs?: TabConfig[];
  groups: TabGroup[];
  defaultGroupCollapsed: boolean;
  activeTabId?: string;
  language: string;
  theme: 'light' | 'dark' | 'ocean' | 'forest' | 'neon' | 'slate';
  cmdAliasSettings: CmdAliasSettings;
  connectedSessions?: string[];
  sessionLog: SessionLogSettings;
  recording: SessionRecSettings;
}
export interface AppStateInput {
  tabs?: TabConfigInput[];
  closedTabs?: TabConfigInput[];
  groups?: TabGroup[];
  defaultGroupCollapsed?: boolean;
  activeTabId?: string | null;
  language?: string;
  theme?: 'light' | 'dark' | 'ocean' | 'forest' | 'neon' | 'slate';
  cmdAliasSettings?: CmdAliasSettingsInput;
  connectedSessions?: string[];
  sessionLog?: SessionLogSettingsInput;
  recording?: SessionRecSettingsInput;
}
export interface AssistRequestEvent {
  requestId: string;
  from: string;
  fromDev: string;
  ip: string;
  ttl: number;
}
export interface AuthPromptLine {
  echo: boolean;
  prompt: string;
}
export interface AutolaunchStatus {
  installed: boolean;
  elevated: boolean;
  supported: boolean;
}
export interface BatchExecResult {
  tabId: string;
  ok: boolean;
  stdout: string;
  stderr: string;
  exitCode: number | null;
  error: string | null;
  durationMs: number;
}
export interface CmdAlias {
  id: string;
  name: string;
  command: string;
  enabled: boolean;
  description?: string;
}
export interface CmdAliasInput {
  id: string;
  name: string;
  command: string;
  enabled: boolean;
  description?: string | null;
}
export interface CmdAliasSettings {
  enabled: boolean;
  aliases: CmdAlias[];
}
export interface CmdAliasSettingsInput {
  enabled: boolean;
  aliases: CmdAliasInput[];
}
export interface DeskRect {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface DeskSupport {
  supported: boolean;
  reason: string;
}
export interface DiagnoseStep {
  id: string;
  label: string;
  status: 'ok' | 'warn' | 'error' | 'info';
  message: string;
}
export interface DriveInfo {
  letter: string;
  path: string;
  label: string | null;
  kind: string;
  total: number | null;
  free: number | null;
}
export interface ElevationStatus {
  elevated: boolean;
}
export interface EncodingGuess {
  encoding: string;
  confidence: string;
  isBinary: boolean;
  bom: string | null;
}
export interface ExpectMatchEvent {
  tabId: string;
  ruleId: string;
  pattern: string;
  text: string;
}
export interface ExpectRuleInput {
  id?: string;
  pattern?: string;
  response?: string;
  mode?: string;
  ignoreCase?: boolean;
  sendEnter?: boolean;
  once?: boolean;
  enabled?: boolean;
  timeoutMs?: number;
}
export interface ExpectTimeoutEvent {
  tabId: string;
  ruleId: string;
  pattern: string;
}
export interface HostedRoom {
  room: string;
}
export interface HostedStopped {
  stopped: boolean;
}
export interface ImportedWorkspace {
  tabs: TabConfig[];
  closedTabs?: TabConfig[];
  groups: TabGroup[];
  defaultGroupCollapsed: boolean;
  activeTabId?: string;
  language: string;
  theme: 'light' | 'dark' | 'ocean' | 'forest' | 'neon' | 'slate';
  cmdAliasSettings: CmdAliasSettings;
  connectedSessions?: string[];
  sessionLog: SessionLogSettings;
  recording: SessionRecSettings;
  secretsKeptInMemory?: boolean;
}
export interface LocalEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
  path: string;
  is_hidden: boolean;
}
export interface OpProgressEvent {
  tabId: string;
  opId: string;
  doneBytes: number;
  totalBytes: number;
  doneFiles: number;
  totalFiles: number;
  current: string;
}
export interface PathStat {
  size: number;
  modified: string | null;
}
export interface PinSettings {
  pinHash: string;
  pinSalt: string;
  userId?: string;
  lastSyncAt?: string;
}
export interface PinSettingsInput {
  pinHash: string;
  pinSalt: string;
  userId?: string | null;
  lastSyncAt?: string | null;
}
export interface PrepareEditResult {
  localPath: string;
}
export interface RdpExitEvent {
  tabId: string;
}
export interface RecStartResult {
  started: boolean;
  reason: string;
}
export interface RecordingEntry {
  path: string;
  name: string;
  size: number;
  modified: number;
  title: string;
  duration: number | null;
}
export interface RemoteAccessResult {
  ok: boolean;
  account: string;
  password: string;
  listening: boolean;
  log: string;
}
export interface RemoteEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
  permissions: string | null;
  owner: string | null;
  displayName?: string;
}
export interface RemoteFullStat {
  isDir: boolean;
  size: number;
  modified: string | null;
  perms: number | null;
  uid: number | null;
  user: string | null;
  gid: number | null;
  group: string | null;
}
export interface SavedLogin {
  account: string;
  password: string | null;
}
export type ServiceAnswer = { [key: string]: unknown };
export interface SessionLogEntry {
  path: string;
  name: string;
  size: number;
  modified: number;
}
export interface SessionLogSettings {
  enabled: boolean;
  dir: string;
  mode: string;
  maxFileMb: number;
  redact: boolean;
}
export interface SessionLogSettingsInput {
  enabled?: boolean;
  dir?: string;
  mode?: string;
  maxFileMb?: number;
  redact?: boolean;
}
export interface SessionRecSettings {
  enabled: boolean;
  auto: boolean;
  dir: string;
  maxFileMb: number;
}
export interface SessionRecSettingsInput {
  enabled?: boolean;
  auto?: boolean;
  dir?: string;
  maxFileMb?: number;
}
export interface SplitPaneLayout {
  orientation: 'horizontal' | 'vertical';
  panes: string[];
  activePaneId: string;
}
export interface SshAuthPromptEvent {
  instructions: string;
  label: string;
  name: string;
  prompts: AuthPromptLine[];
  tabId: string;
}
export interface SshConfigHost {
  host: string;
  host_name: string | null;
  user: string | null;
  port: number | null;
  identity_file: string | null;
  proxy_jump: string | null;
}
export interface SshDiagnoseReport {
  ok: boolean;
  elapsedMs: number;
  authMethods: string[];
  steps: DiagnoseStep[];
}
export interface SshForwardProblemEvent {
  tabId: string;
  level: string;
  message: string;
}
export interface SshPortForward {
  id: string;
  type: string;
  localHost?: string;
  localPort?: number;
  remoteHost?: string;
  remotePort?: number;
  enabled: boolean;
}
export interface SshPortForwardInput {
  id: string;
  type: string;
  localHost?: string | null;
  localPort?: number | null;
  remoteHost?: string | null;
  remotePort?: number | null;
  enabled: boolean;
}
export interface SsoProfile {
  user_id: string;
  email: string;
  phone: string;
  display_name: string;
  avatar_url: string;
}
export interface SsoSignIn {
  session_id: string;
  user: SsoProfile;
}
export interface SsoUser {
  user: SsoProfile;
}
export interface SyncBlob {
  ciphertext: string;
  iv: string;
  auth_tag: string;
  salt: string;
  version: number;
}
export interface TabConfig {
  id: string;
  name: string;
  shellType: 'cmd' | 'powershell' | 'wsl' | 'zsh' | 'bash' | 'ssh' | 'ftp' | 'ftps' | 'rdp' | 'desk';
  cwd: string;
  neverClose: boolean;
  groupId?: string;
  autoExecScript?: string;
  wslDistro?: string;
  sshHost?: string;
  sshPort?: number;
  sshUser?: string;
  sshFileProtocol?: string;
  sshPassword?: string;
  sshAuthMethod?: string;
  sshPrivateKeyPath?: string;
  sshPassphrase?: string;
  sshJumpHost?: string;
  sshJumpPort?: number;
  sshJumpUser?: string;
  sshHostKeyFingerprint?: string;
  sshJumpHostKeyFingerprint?: string;
  sshPortForwards?: SshPortForward[];
  sshAgentForward?: boolean;
  sftpRemotePath?: string;
  sftpLocalPath?: string;
  ftpHost?: string;
  ftpPort?: number;
  ftpUser?: string;
  ftpPassword?: string;
  ftpPassive?: boolean;
  ftpEncoding?: string;
  ftpRemotePath?: string;
  ftpLocalPath?: string;
  rdpHost?: string;
  rdpPort?: number;
  rdpDomain?: string;
  rdpUser?: string;
  rdpPassword?: string;
  rdpDeviceId?: string;
  rdpResolution?: string;
  rdpDriveRedirect?: string;
  deskRoom?: string;
  deskRelay?: string;
  deskRelayWss?: string;
  deskToken?: string;
  deskDeviceId?: string;
  deskQuality?: number;
  splitLayout?: SplitPaneLayout;
  sessionLogMode?: string;
}
export interface TabConfigInput {
  id: string;
  name: string;
  shellType?: 'cmd' | 'powershell' | 'wsl' | 'zsh' | 'bash' | 'ssh' | 'ftp' | 'ftps' | 'rdp' | 'desk';
  cwd?: string;
  neverClose?: boolean;
  groupId?: string | null;
  autoExecScript?: string | null;
  wslDistro?: string | null;
  sshHost?: string | null;
  sshPort?: number | null;
  sshUser?: string | null;
  sshFileProtocol?: string | null;
  sshPassword?: string | null;
  sshAuthMethod?: string | null;
  sshPrivateKeyPath?: string | null;
  sshPassphrase?: string | null;
  sshJumpHost?: string | null;
  sshJumpPort?: number | null;
  sshJumpUser?: string | null;
  sshHostKeyFingerprint?: string | null;
  sshJumpHostKeyFingerprint?: string | null;
  sshPortForwards?: SshPortForwardInput[] | null;
  sshAgentForward?: boolean | null;
  sftpRemotePath?: string | null;
  sftpLocalPath?: string | null;
  ftpHost?: string | null;
  ftpPort?: number | null;
  ftpUser?: string | null;
  ftpPassword?: string | null;
  ftpPassive?: boolean | null;
  ftpEncoding?: string | null;
  ftpRemotePath?: string | null;
  ftpLocalPath?: string | null;
  rdpHost?: string | null;
  rdpPort?: number | null;
  rdpDomain?: string | null;
  rdpUser?: string | null;
  rdpPassword?: string | null;
  rdpDeviceId?: string | null;
  rdpResolution?: string | null;
  rdpDriveRedirect?: string | null;
  deskRoom?: string | null;
  deskRelay?: string | null;
  deskRelayWss?: string | null;
  deskToken?: string | null;
  deskDeviceId?: string | null;
  deskQuality?: number | null;
  splitLayout?: SplitPaneLayout | null;
  sessionLogMode?: string | null;
}
export interface TabGroup {
  id: string;
  name: string;
  collapsed: boolean;
}
export interface TerminalAttached {
  lost: boolean;
}
export interface TerminalExitEvent {
  tabId: string;
  exitCode: number;
}
export interface TerminalOutputEvent {
  tabId: string;
  data: string;
}
export interface TerminalStateEvent {
  tabId: string;
  state: string;
}
export interface TreeCounts {
  files: number;
  dirs: number;
  skipped: number;
}
export interface TunnelEvent {
  port: number;
  device_id: string;
  state: string;
  code: string;
  message: string;
}
export interface UnattendedState {
  enabled: boolean;
  done: boolean;
  last_error: string;
  next_attempt_at_ms: number;
}
export interface UpdateCheckResult {
  hasUpdate: boolean;
  localVersion: string;
  latestVersion: string;
  releaseDate: string;
  changelogZh: string;
  changelogEn: string;
  downloadUrl: string;
  installerUrl: string;
  installerSha256: string;
}
export interface UsageReportPayload {
  deviceId: string;
  platform: string;
  locale: string;
  openTabCount: number;
  createdTabCount: number;
  cmdTabCount: number;
  powershellTabCount: number;
  wslTabCount: number;
  sshTabCount: number;
  ftpTabCount: number;
  ftpsTabCount: number;
  rdpTabCount: number;
}
export interface VddStatus {
  supported: boolean;
  elevated: boolean;
  installed: boolean;
  lit: boolean;
  dormant: boolean;
  auto_disabled: boolean;
}
export interface ViewerListEntry {
  key: string;
  pid: number;
  room: string;
  alive: boolean;
  hwnd: number | null;
  firstPresent: boolean;
  ended?: string;
  unencrypted: boolean;
  pictureData: boolean;
  unsendableKey?: string;
  interrupted: boolean;
}

// What each command takes, as one object ("?" = may be left out or null).
export interface CommandArguments {
  announcement_get: Record<string, never>;
  app_confirm_close: Record<string, never>;
  app_version: Record<string, never>;
  assist_decide: { requestId: string; approve: boolean };
  auth_clear_pin_settings: Record<string, never>;
  auth_clear_token: Record<string, never>;
  auth_get_pin_settings: Record<string, never>;
  auth_get_token: Record<string, never>;
  auth_open_external: { url: string };
  auth_remember_clear: Record<string, never>;
  auth_remember_load: Record<string, never>;
  auth_remember_save: { account: string; password?: string | null };
  auth_save_pin_settings: { settings: PinSettingsInput };
  auth_save_token: { token: string };
  auth_sso_exchange: { code: string };
  auth_sso_login_email_code: { email: string; code: string };
  auth_sso_login_password: { account: string; password: string };
  auth_sso_login_sms: { phone: string; code: string };
  auth_sso_logout: { sid: string };
  auth_sso_profile: { sid: string };
  auth_sso_register_email: { email: string; password: string; code: string };
  auth_sso_send_email_code: { email: string; purpose: string };
  auth_sso_send_sms_code: { phone: string; purpose: string };
  auth_sso_web_handoff: { sid: string };
  auth_sso_wechat_qr: Record<string, never>;
  auth_sso_wechat_status: { state: string };
  autolaunch_set: { enabled: boolean };
  autolaunch_status: Record<string, never>;
  config_export: { path: string; state: AppStateInput };
  config_import: { path: string };
  desk_close: { deviceId: string; room: string };
  desk_focus: { deviceId: string; room: string };
  desk_host_open_a11y_settings: Record<string, never>;
  desk_host_self_test: Record<string, never>;
  desk_host_start: { relayHost: string; relayPort: number; room: string; token: string };
  desk_host_status: Record<string, never>;
  desk_host_stop: Record<string, never>;
  desk_list: Record<string, never>;
  desk_open_control: { deviceId: string; room: string; relay: string; relayWss?: string | null; token: string; title: string; quality?: number | null; qcap?: number | null; embed?: DeskRect | null };
  desk_set_bounds: { deviceId: string; room: string; x: number; y: number; w: number; h: number };
  desk_set_fullscreen: { deviceId: string; room: string; on: boolean };
  desk_set_holes: { deviceId: string; room: string; bounds: DeskRect; holes: [number, number, number, number][] };
  desk_set_orientation: { orientation: string };
  desk_set_visible: { deviceId: string; room: string; visible: boolean };
  desk_supported: Record<string, never>;
  desk_system_action: { deviceId: string; room: string; action: number };
  devices_access_logs: { sid: string; deviceId?: string | null; limit?: number | null };
  devices_assist_cancel: { sid: string; requestId: string };
  devices_assist_config: { sid: string; deviceId: string; action: string };
  devices_assist_poll: { sid: string; requestId: string };
  devices_assist_request: { sid: string; code: string; verifyCode?: string | null; deviceName?: string | null };
  devices_assist_self: { sid: string; deviceId: string };
  devices_authorize: { sid: string; deviceId: string; password: string; totpCode?: string | null; authMode?: string | null; winUser?: string | null };
  devices_close_tunnel: { port: number };
  devices_desk_current: Record<string, never>;
  devices_desk_session: { sid: string; ticket: string; deviceId: string; force?: boolean | null };
  devices_desk_status: { sid: string; ticket: string; deviceId: string; room: string };
  devices_desk_stop: Record<string, never>;
  devices_get_prefs: { sid: string };
  devices_job_result: { sid: string; ticket: string; jobId: string };
  devices_list: { sid: string };
  devices_open_tunnel: { sid: string; ticket: string; deviceId: string; targetPort?: number | null; baseUrl?: string | null };
  devices_register: { sid: string; name: string };
  devices_revoke: { sid: string; deviceId: string };
  devices_rotate_credential: { sid: string; deviceId: string };
  devices_set_password: { sid: string; deviceId: string; password: string };
  devices_set_policy: { sid: string; deviceId: string; enabled: boolean; controlMode?: string | null; ticketTtlSecs?: number | null };
  devices_set_prefs: { sid: string; payload: string };
  devices_set_win_cred: { sid: string; deviceId: string; password: string; winUser?: string | null; winPassword?: string | null; clear?: boolean | null; authMode?: string | null };
  devices_status: Record<string, never>;
  devices_ticket_list: { sid: string };
  devices_ticket_revoke: { sid: string; ticketId: string };
  devices_totp_confirm: { sid: string; deviceId: string; secret: string; code: string };
  devices_totp_init: { sid: string; deviceId: string };
  devices_totp_remove: { sid: string; deviceId: string };
  devices_unattended_bootstrap: { sid: string; deviceId: string };
  devices_unattended_status: { sid: string; deviceId: string };
  devices_unregister: { sid: string };
  diagnostic_export: { path: string; report: unknown };
  expect_clear: { tabId: string };
  expect_set_rules: { tabId: string; rules: ExpectRuleInput[] };
  ftp_copy: { tabId: string; srcPath: string; dstPath: string; isDir: boolean };
  ftp_detect_encoding: { tabId: string; path: string };
  ftp_download: { tabId: string; remotePath: string; localPath: string };
  ftp_download_tree: { tabId: string; remoteDir: string; localDir: string };
  ftp_list: { tabId: string; path: string };
  ftp_mkdir: { tabId: string; path: string };
  ftp_prepare_edit: { tabId: string; remotePath: string };
  ftp_remove: { tabId: string; path: string; isDir: boolean };
  ftp_rename: { tabId: string; oldPath: string; newPath: string };
  ftp_stat: { tabId: string; path: string };
  ftp_touch: { tabId: string; path: string };
  ftp_upload: { tabId: string; localPath: string; remotePath: string };
  ftp_upload_tree: { tabId: string; localDir: string; remoteDir: string };
  history_append_tab: { tabId: string; command: string };
  history_get_tab: { tabId: string };
  host_library_secret_delete: { entryId: string };
  host_library_secret_get: { entryId: string; secret: string };
  host_library_secret_set: { entryId: string; secret: string; value: string };
  local_desktop_path: Record<string, never>;
  local_drives: Record<string, never>;
  local_file_size: { path: string };
  local_list: { path: string };
  local_mkdir: { path: string };
  local_open_file: { path: string; editorPath?: string | null };
  local_remove: { path: string; isDir: boolean };
  local_stat: { path: string };
  open_path: { path: string };
  rdp_focus: { tabId: string };
  rdp_fullscreen_cover: { enable: boolean };
  rdp_heal_typing: { tabId: string; codes: string[] };
  rdp_set_bounds: { tabId: string; x: number; y: number; w: number; h: number };
  rdp_set_overlay_holes: { tabId: string; holes: [number, number, number, number][] };
  rdp_set_visible: { tabId: string; visible: boolean };
  rdp_start: { tabId: string; config: TabConfigInput; x: number; y: number; w: number; h: number };
  rdp_stop: { tabId: string };
  read_text_file: { path: string };
  renderer_log_line: { level: string; message: string };
  reveal_path: { path: string };
  session_log_get_settings: Record<string, never>;
  session_log_list: { limit?: number | null };
  session_log_set_settings: { settings: SessionLogSettingsInput };
  session_rec_delete: { path: string };
  session_rec_dir: Record<string, never>;
  session_rec_elapsed: { tabId: string };
  session_rec_get_settings: Record<string, never>;
  session_rec_list: { limit?: number | null };
  session_rec_path: { tabId: string };
  session_rec_read: { path: string };
  session_rec_set_paused: { tabId: string; paused: boolean };
  session_rec_set_settings: { settings: SessionRecSettingsInput };
  session_rec_start: { tabId: string };
  session_rec_status: { tabId: string };
  session_rec_stop: { tabId: string };
  sftp_copy: { tabId: string; srcPath: string; dstPath: string; isDir: boolean; opId?: string | null };
  sftp_detect_encoding: { tabId: string; path: string };
  sftp_download: { tabId: string; remotePath: string; localPath: string; opId?: string | null };
  sftp_download_resume: { tabId: string; remotePath: string; localPath: string; offset: number; opId?: string | null };
  sftp_download_tree: { tabId: string; remoteDir: string; localDir: string; opId?: string | null };
  sftp_full_stat: { tabId: string; path: string };
  sftp_get_speed_limit: Record<string, never>;
  sftp_list: { tabId: string; path: string };
  sftp_mkdir: { tabId: string; path: string };
  sftp_prepare_edit: { tabId: string; remotePath: string };
  sftp_remove: { tabId: string; path: string; isDir: boolean };
  sftp_rename: { tabId: string; oldPath: string; newPath: string };
  sftp_set_speed_limit: { bytesPerSecond: number };
  sftp_set_stat: { tabId: string; path: string; perms?: number | null; uid?: number | null; gid?: number | null };
  sftp_stat: { tabId: string; path: string };
  sftp_touch: { tabId: string; path: string };
  sftp_upload: { tabId: string; localPath: string; remotePath: string; opId?: string | null };
  sftp_upload_bytes: Record<string, never>;
  sftp_upload_resume: { tabId: string; localPath: string; remotePath: string; offset: number; opId?: string | null };
  sftp_upload_tree: { tabId: string; localDir: string; remoteDir: string; opId?: string | null };
  shell_integration_get: Record<string, never>;
  shell_integration_set: { enabled: boolean };
  ssh_batch_exec: { tabIds: string[]; command: string; maxConcurrency: number };
  ssh_config_hosts: Record<string, never>;
  ssh_diagnose: { config: TabConfigInput };
  ssh_exec: { tabId: string; command: string };
  ssh_respond_auth_prompt: { tabId: string; responses?: string[] | null };
  store_get: Record<string, never>;
  store_set: { state: AppStateInput };
  sync_pull: { token: string; deviceId?: string | null };
  sync_push: { token: string; blob: SyncBlob; deviceId?: string | null };
  terminal_ack: { tabId: string; chars: number };
  terminal_attach: { tabId: string };
  terminal_create: { tabId: string; config: TabConfigInput; cols?: number | null; rows?: number | null };
  terminal_destroy: { tabId: string };
  terminal_resize: { tabId: string; cols: number; rows: number };
  terminal_write: { tabId: string; data: string };
  update_check: Record<string, never>;
  update_install: { installerUrl: string; installerSha256: string };
  usage_report: { token: string; payload: UsageReportPayload };
  vdd_install: Record<string, never>;
  vdd_remove: Record<string, never>;
  vdd_status: Record<string, never>;
  wallpaper_read_image: { path: string };
  win_bootstrap_remote_access: Record<string, never>;
  win_elevation_status: Record<string, never>;
  win_request_elevation: { alreadyTried: boolean };
  win_teardown_remote_access: Record<string, never>;
  win_unattended_set_enabled: { enabled: boolean };
  win_unattended_status: Record<string, never>;
}

// What each command answers.
export interface CommandResults {
  announcement_get: AnnouncementResult | null;
  app_confirm_close: null;
  app_version: string;
  assist_decide: ServiceAnswer;
  auth_clear_pin_settings: null;
  auth_clear_token: null;
  auth_get_pin_settings: PinSettings | null;
  auth_get_token: string | null;
  auth_open_external: null;
  auth_remember_clear: null;
  auth_remember_load: SavedLogin | null;
  auth_remember_save: null;
  auth_save_pin_settings: null;
  auth_save_token: null;
  auth_sso_exchange: SsoUser;
  auth_sso_login_email_code: SsoSignIn;
  auth_sso_login_password: SsoSignIn;
  auth_sso_login_sms: SsoSignIn;
  auth_sso_logout: ServiceAnswer;
  auth_sso_profile: SsoUser;
  auth_sso_register_email: SsoSignIn;
  auth_sso_send_email_code: ServiceAnswer;
  auth_sso_send_sms_code: ServiceAnswer;
  auth_sso_web_handoff: ServiceAnswer;
  auth_sso_wechat_qr: ServiceAnswer;
  auth_sso_wechat_status: ServiceAnswer;
  autolaunch_set: string;
  autolaunch_status: AutolaunchStatus;
  config_export: null;
  config_import: ImportedWorkspace;
  desk_close: boolean;
  desk_focus: boolean;
  desk_host_open_a11y_settings: null;
  desk_host_self_test: null;
  desk_host_start: null;
  desk_host_status: null;
  desk_host_stop: null;
  desk_list: ViewerListEntry[];
  desk_open_control: null;
  desk_set_bounds: null;
  desk_set_fullscreen: boolean;
  desk_set_holes: null;
  desk_set_orientation: null;
  desk_set_visible: null;
  desk_supported: DeskSupport;
  desk_system_action: boolean;
  devices_access_logs: ServiceAnswer;
  devices_assist_cancel: ServiceAnswer;
  devices_assist_config: ServiceAnswer;
  devices_assist_poll: ServiceAnswer;
  devices_assist_request: ServiceAnswer;
  devices_assist_self: ServiceAnswer;
  devices_authorize: ServiceAnswer;
  devices_close_tunnel: boolean;
  devices_desk_current: HostedRoom;
  devices_desk_session: ServiceAnswer;
  devices_desk_status: ServiceAnswer;
  devices_desk_stop: HostedStopped;
  devices_get_prefs: ServiceAnswer;
  devices_job_result: ServiceAnswer;
  devices_list: ServiceAnswer;
  devices_open_tunnel: number;
  devices_register: ServiceAnswer;
  devices_revoke: ServiceAnswer;
  devices_rotate_credential: ServiceAnswer;
  devices_set_password: ServiceAnswer;
  devices_set_policy: ServiceAnswer;
  devices_set_prefs: ServiceAnswer;
  devices_set_win_cred: ServiceAnswer;
  devices_status: AgentStatus;
  devices_ticket_list: ServiceAnswer;
  devices_ticket_revoke: ServiceAnswer;
  devices_totp_confirm: ServiceAnswer;
  devices_totp_init: ServiceAnswer;
  devices_totp_remove: ServiceAnswer;
  devices_unattended_bootstrap: ServiceAnswer;
  devices_unattended_status: ServiceAnswer;
  devices_unregister: ServiceAnswer;
  diagnostic_export: null;
  expect_clear: null;
  expect_set_rules: null;
  ftp_copy: null;
  ftp_detect_encoding: EncodingGuess;
  ftp_download: null;
  ftp_download_tree: TreeCounts;
  ftp_list: RemoteEntry[];
  ftp_mkdir: null;
  ftp_prepare_edit: PrepareEditResult;
  ftp_remove: null;
  ftp_rename: null;
  ftp_stat: PathStat;
  ftp_touch: null;
  ftp_upload: null;
  ftp_upload_tree: TreeCounts;
  history_append_tab: string[];
  history_get_tab: string[];
  host_library_secret_delete: null;
  host_library_secret_get: string | null;
  host_library_secret_set: null;
  local_desktop_path: string;
  local_drives: DriveInfo[];
  local_file_size: number;
  local_list: LocalEntry[];
  local_mkdir: null;
  local_open_file: null;
  local_remove: null;
  local_stat: PathStat;
  open_path: boolean;
  rdp_focus: null;
  rdp_fullscreen_cover: string;
  rdp_heal_typing: null;
  rdp_set_bounds: null;
  rdp_set_overlay_holes: null;
  rdp_set_visible: null;
  rdp_start: null;
  rdp_stop: null;
  read_text_file: string;
  renderer_log_line: null;
  reveal_path: boolean;
  session_log_get_settings: SessionLogSettings;
  session_log_list: SessionLogEntry[];
  session_log_set_settings: null;
  session_rec_delete: null;
  session_rec_dir: string;
  session_rec_elapsed: number | null;
  session_rec_get_settings: SessionRecSettings;
  session_rec_list: RecordingEntry[];
  session_rec_path: string;
  session_rec_read: string;
  session_rec_set_paused: boolean;
  session_rec_set_settings: null;
  session_rec_start: RecStartResult;
  session_rec_status: string;
  session_rec_stop: string;
  sftp_copy: null;
  sftp_detect_encoding: EncodingGuess;
  sftp_download: null;
  sftp_download_resume: null;
  sftp_download_tree: TreeCounts;
  sftp_full_stat: RemoteFullStat;
  sftp_get_speed_limit: number;
  sftp_list: RemoteEntry[];
  sftp_mkdir: null;
  sftp_prepare_edit: PrepareEditResult;
  sftp_remove: null;
  sftp_rename: null;
  sftp_set_speed_limit: null;
  sftp_set_stat: null;
  sftp_stat: PathStat;
  sftp_touch: null;
  sftp_upload: null;
  sftp_upload_bytes: null;
  sftp_upload_resume: null;
  sftp_upload_tree: TreeCounts;
  shell_integration_get: boolean;
  shell_integration_set: null;
  ssh_batch_exec: BatchExecResult[];
  ssh_config_hosts: SshConfigHost[];
  ssh_diagnose: SshDiagnoseReport;
  ssh_exec: string;
  ssh_respond_auth_prompt: null;
  store_get: AppState;
  store_set: null;
  sync_pull: ServiceAnswer;
  sync_push: ServiceAnswer;
  terminal_ack: null;
  terminal_attach: TerminalAttached;
  terminal_create: boolean;
  terminal_destroy: boolean;
  terminal_resize: null;
  terminal_write: null;
  update_check: UpdateCheckResult;
  update_install: null;
  usage_report: ServiceAnswer;
  vdd_install: string;
  vdd_remove: string;
  vdd_status: VddStatus;
  wallpaper_read_image: string;
  win_bootstrap_remote_access: RemoteAccessResult;
  win_elevation_status: ElevationStatus;
  win_request_elevation: null;
  win_teardown_remote_access: RemoteAccessResult;
  win_unattended_set_enabled: UnattendedState;
  win_unattended_status: UnattendedState;
}

// The events the native side sends, by key.
export const NATIVE_EVENTS = {
  TERMINAL_OUTPUT: 'terminal:output',
  TERMINAL_EXIT: 'terminal:exit',
  TERMINAL_STATE: 'terminal:state',
  SSH_AUTH_PROMPT: 'ssh:auth-prompt',
  SSH_FORWARD_PROBLEM: 'ssh:forward-problem',
  SFTP_OP_PROGRESS: 'sftp:op-progress',
  EXPECT_MATCH: 'expect:match',
  EXPECT_TIMEOUT: 'expect:timeout',
  RDP_EXIT: 'rdp:exit',
  DESK_EXIT_FULLSCREEN: 'desk:exit-fullscreen',
  APP_TO_TRAY: 'app:to-tray',
  APP_FROM_TRAY: 'app:from-tray',
  APP_REQUEST_EXIT: 'app:request-exit',
  APP_CLOSE_REQUEST: 'app:close-request',
  DEVICES_TUNNEL: 'devices:tunnel',
  DEVICES_STATUS: 'devices:status',
  ASSIST_REQUEST: 'assist:request',
} as const;

// What each event carries.
export interface EventPayloads {
  'terminal:output': TerminalOutputEvent;
  'terminal:exit': TerminalExitEvent;
  'terminal:state': TerminalStateEvent;
  'ssh:auth-prompt': SshAuthPromptEvent;
  'ssh:forward-problem': SshForwardProblemEvent;
  'sftp:op-progress': OpProgressEvent;
  'expect:match': ExpectMatchEvent;
  'expect:timeout': ExpectTimeoutEvent;
  'rdp:exit': RdpExitEvent;
  'desk:exit-fullscreen': null;
  'app:to-tray': null;
  'app:from-tray': null;
  'app:request-exit': null;
  'app:close-request': null;
  'devices:tunnel': TunnelEvent;
  'devices:status': AgentStatus;
  'assist:request': AssistRequestEvent;
}
