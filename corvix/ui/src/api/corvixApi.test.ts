import { describe, expect, expectTypeOf, it, vi } from 'vitest';
import { createFakeFetch, flush } from '../testing/fakeFetch';
import type {
  AgentStatus,
  AssistRequestEvent,
  CommandArguments,
  EventPayloads,
  OpProgressEvent,
  ServiceAnswer,
  SsoSignIn,
  TabConfigInput,
  TunnelEvent,
} from './commandContract';
import { COMMAND_NAMES } from './commandNames';
import { createCorvixApi, type CorvixApi, type HostBridge } from './corvixApi';
import type { EventEnvelope, EventHandler } from './eventChannel';
import { CONNECTION_EVENT, type ConnectionState, type PagePayloads } from './eventNames';
import { createInvoke } from './ipc';
import { createBrowserFacilities, type PathChooser } from './windowFacilities';

function setUp(answer?: Parameters<typeof createFakeFetch>[0], chooser: PathChooser | null = null, streamOpen = false) {
  const { fetch, requests } = createFakeFetch(answer);
  const handlers = new Map<string, EventHandler>();
  const broadcasts: EventEnvelope[] = [];
  const notes: EventEnvelope[] = [];
  const host: HostBridge = {
    note: (event, payload) => streamOpen && notes.push({ event, payload }) > 0,
    invoke: createInvoke(fetch, null),
    subscribe: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    broadcast: (event, payload) => broadcasts.push({ event, payload }),
    facilities: createBrowserFacilities(window, () => chooser),
  };
  const api = createCorvixApi(host);
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  return { api, requests, emit, broadcasts, handlers, notes };
}

const call = (api: CorvixApi, method: string, args: unknown[]) =>
  (api as unknown as Record<string, (...values: unknown[]) => unknown>)[method](...args);

// Every command method: its positional arguments, the command it sends and the
// argument object, keys in this order.
const METHOD_TABLE: [string, unknown[], string, Record<string, unknown>][] = [
  ['createTerminal', ['v0', 'v1', 'v2', 'v3'], 'terminal_create', { tabId: 'v0', config: 'v1', cols: 'v2', rows: 'v3' }],
  ['writeToTerminal', ['v0', 'v1'], 'terminal_write', { tabId: 'v0', data: 'v1' }],
  ['resizeTerminal', ['v0', 'v1', 'v2'], 'terminal_resize', { tabId: 'v0', cols: 'v1', rows: 'v2' }],
  ['destroyTerminal', ['v0'], 'terminal_destroy', { tabId: 'v0' }],
  ['acknowledgeTerminalOutput', ['v0', 7], 'terminal_ack', { tabId: 'v0', chars: 7 }],
  ['attachTerminal', ['v0'], 'terminal_attach', { tabId: 'v0' }],
  ['startRdp', ['v0', 'v1', 'v2', 'v3', 'v4', 'v5'], 'rdp_start', { tabId: 'v0', config: 'v1', x: 'v2', y: 'v3', w: 'v4', h: 'v5' }],
  ['setRdpBounds', ['v0', 'v1', 'v2', 'v3', 'v4'], 'rdp_set_bounds', { tabId: 'v0', x: 'v1', y: 'v2', w: 'v3', h: 'v4' }],
  ['setRdpVisible', ['v0', 'v1'], 'rdp_set_visible', { tabId: 'v0', visible: 'v1' }],
  ['setRdpOverlayHoles', ['v0', 'v1'], 'rdp_set_overlay_holes', { tabId: 'v0', holes: 'v1' }],
  ['focusRdp', ['v0'], 'rdp_focus', { tabId: 'v0' }],
  ['healRdpTyping', ['v0', 'v1'], 'rdp_heal_typing', { tabId: 'v0', codes: 'v1' }],
  ['setRdpFullscreenCover', ['v0'], 'rdp_fullscreen_cover', { enable: 'v0' }],
  ['stopRdp', ['v0'], 'rdp_stop', { tabId: 'v0' }],
  ['diagnoseSsh', ['v0'], 'ssh_diagnose', { config: 'v0' }],
  ['exportDiagnosticReport', ['v0', 'v1'], 'diagnostic_export', { path: 'v0', report: 'v1' }],
  ['sftpList', ['v0', 'v1'], 'sftp_list', { tabId: 'v0', path: 'v1' }],
  ['sftpStat', ['v0', 'v1'], 'sftp_stat', { tabId: 'v0', path: 'v1' }],
  ['sftpDetectEncoding', ['v0', 'v1'], 'sftp_detect_encoding', { tabId: 'v0', path: 'v1' }],
  ['sftpUpload', ['v0', 'v1', 'v2', 'v3'], 'sftp_upload', { tabId: 'v0', localPath: 'v1', remotePath: 'v2', opId: 'v3' }],
  ['sftpDownload', ['v0', 'v1', 'v2', 'v3'], 'sftp_download', { tabId: 'v0', remotePath: 'v1', localPath: 'v2', opId: 'v3' }],
  ['sftpSetSpeedLimit', ['v0'], 'sftp_set_speed_limit', { bytesPerSecond: 'v0' }],
  ['sftpGetSpeedLimit', [], 'sftp_get_speed_limit', {}],
  ['sftpUploadResume', ['v0', 'v1', 'v2', 'v3', 'v4'], 'sftp_upload_resume', { tabId: 'v0', localPath: 'v1', remotePath: 'v2', offset: 'v3', opId: 'v4' }],
  ['sftpDownloadResume', ['v0', 'v1', 'v2', 'v3', 'v4'], 'sftp_download_resume', { tabId: 'v0', remotePath: 'v1', localPath: 'v2', offset: 'v3', opId: 'v4' }],
  ['localFileSize', ['v0'], 'local_file_size', { path: 'v0' }],
  ['sftpMkdir', ['v0', 'v1'], 'sftp_mkdir', { tabId: 'v0', path: 'v1' }],
  ['sftpTouch', ['v0', 'v1'], 'sftp_touch', { tabId: 'v0', path: 'v1' }],
  ['sftpRemove', ['v0', 'v1', 'v2'], 'sftp_remove', { tabId: 'v0', path: 'v1', isDir: 'v2' }],
  ['sftpRename', ['v0', 'v1', 'v2'], 'sftp_rename', { tabId: 'v0', oldPath: 'v1', newPath: 'v2' }],
  ['sftpCopy', ['v0', 'v1', 'v2', 'v3', 'v4'], 'sftp_copy', { tabId: 'v0', srcPath: 'v1', dstPath: 'v2', isDir: 'v3', opId: 'v4' }],
  ['sshExec', ['v0', 'v1'], 'ssh_exec', { tabId: 'v0', command: 'v1' }],
  ['respondSshAuthPrompt', ['v0', 'v1'], 'ssh_respond_auth_prompt', { tabId: 'v0', responses: 'v1' }],
  ['sshBatchExec', ['v0', 'v1', 'v2'], 'ssh_batch_exec', { tabIds: 'v0', command: 'v1', maxConcurrency: 'v2' }],
  ['sftpFullStat', ['v0', 'v1'], 'sftp_full_stat', { tabId: 'v0', path: 'v1' }],
  ['sftpSetStat', ['v0', 'v1', 'v2', 'v3', 'v4'], 'sftp_set_stat', { tabId: 'v0', path: 'v1', perms: 'v2', uid: 'v3', gid: 'v4' }],
  ['sftpUploadTree', ['v0', 'v1', 'v2', 'v3'], 'sftp_upload_tree', { tabId: 'v0', localDir: 'v1', remoteDir: 'v2', opId: 'v3' }],
  ['sftpDownloadTree', ['v0', 'v1', 'v2', 'v3'], 'sftp_download_tree', { tabId: 'v0', remoteDir: 'v1', localDir: 'v2', opId: 'v3' }],
  ['sftpPrepareEdit', ['v0', 'v1'], 'sftp_prepare_edit', { tabId: 'v0', remotePath: 'v1' }],
  ['ftpList', ['v0', 'v1'], 'ftp_list', { tabId: 'v0', path: 'v1' }],
  ['ftpStat', ['v0', 'v1'], 'ftp_stat', { tabId: 'v0', path: 'v1' }],
  ['ftpDetectEncoding', ['v0', 'v1'], 'ftp_detect_encoding', { tabId: 'v0', path: 'v1' }],
  ['ftpUpload', ['v0', 'v1', 'v2'], 'ftp_upload', { tabId: 'v0', localPath: 'v1', remotePath: 'v2' }],
  ['ftpDownload', ['v0', 'v1', 'v2'], 'ftp_download', { tabId: 'v0', remotePath: 'v1', localPath: 'v2' }],
  ['ftpUploadTree', ['v0', 'v1', 'v2'], 'ftp_upload_tree', { tabId: 'v0', localDir: 'v1', remoteDir: 'v2' }],
  ['ftpDownloadTree', ['v0', 'v1', 'v2'], 'ftp_download_tree', { tabId: 'v0', remoteDir: 'v1', localDir: 'v2' }],
  ['ftpMkdir', ['v0', 'v1'], 'ftp_mkdir', { tabId: 'v0', path: 'v1' }],
  ['ftpTouch', ['v0', 'v1'], 'ftp_touch', { tabId: 'v0', path: 'v1' }],
  ['ftpRemove', ['v0', 'v1', 'v2'], 'ftp_remove', { tabId: 'v0', path: 'v1', isDir: 'v2' }],
  ['ftpRename', ['v0', 'v1', 'v2'], 'ftp_rename', { tabId: 'v0', oldPath: 'v1', newPath: 'v2' }],
  ['ftpCopy', ['v0', 'v1', 'v2', 'v3'], 'ftp_copy', { tabId: 'v0', srcPath: 'v1', dstPath: 'v2', isDir: 'v3' }],
  ['ftpPrepareEdit', ['v0', 'v1'], 'ftp_prepare_edit', { tabId: 'v0', remotePath: 'v1' }],
  ['localList', ['v0'], 'local_list', { path: 'v0' }],
  ['localDesktopPath', [], 'local_desktop_path', {}],
  ['localDrives', [], 'local_drives', {}],
  ['sshConfigHosts', [], 'ssh_config_hosts', {}],
  ['shellIntegrationGet', [], 'shell_integration_get', {}],
  ['shellIntegrationSet', ['v0'], 'shell_integration_set', { enabled: 'v0' }],
  ['localMkdir', ['v0'], 'local_mkdir', { path: 'v0' }],
  ['localRemove', ['v0', 'v1'], 'local_remove', { path: 'v0', isDir: 'v1' }],
  ['localStat', ['v0'], 'local_stat', { path: 'v0' }],
  ['readTextFile', ['v0'], 'read_text_file', { path: 'v0' }],
  ['localOpenFile', ['v0', 'v1'], 'local_open_file', { path: 'v0', editorPath: 'v1' }],
  ['readWallpaperImage', ['v0'], 'wallpaper_read_image', { path: 'v0' }],
  ['getTabHistory', ['v0'], 'history_get_tab', { tabId: 'v0' }],
  ['appendTabHistory', ['v0', 'v1'], 'history_append_tab', { tabId: 'v0', command: 'v1' }],
  ['getStore', [], 'store_get', {}],
  ['hostLibrarySecretSet', ['v0', 'v1', 'v2'], 'host_library_secret_set', { entryId: 'v0', secret: 'v1', value: 'v2' }],
  ['hostLibrarySecretGet', ['v0', 'v1'], 'host_library_secret_get', { entryId: 'v0', secret: 'v1' }],
  ['hostLibrarySecretDelete', ['v0'], 'host_library_secret_delete', { entryId: 'v0' }],
  ['setStore', ['v0'], 'store_set', { state: 'v0' }],
  ['exportConfig', ['v0', 'v1'], 'config_export', { path: 'v0', state: 'v1' }],
  ['importConfig', ['v0'], 'config_import', { path: 'v0' }],
  ['confirmClose', [], 'app_confirm_close', {}],
  ['getToken', [], 'auth_get_token', {}],
  ['saveToken', ['v0'], 'auth_save_token', { token: 'v0' }],
  ['clearToken', [], 'auth_clear_token', {}],
  ['getPinSettings', [], 'auth_get_pin_settings', {}],
  ['savePinSettings', ['v0'], 'auth_save_pin_settings', { settings: 'v0' }],
  ['clearPinSettings', [], 'auth_clear_pin_settings', {}],
  ['ssoSendSmsCode', ['v0', 'v1'], 'auth_sso_send_sms_code', { phone: 'v0', purpose: 'v1' }],
  ['ssoLoginSms', ['v0', 'v1'], 'auth_sso_login_sms', { phone: 'v0', code: 'v1' }],
  ['ssoSendEmailCode', ['v0', 'v1'], 'auth_sso_send_email_code', { email: 'v0', purpose: 'v1' }],
  ['ssoLoginEmailCode', ['v0', 'v1'], 'auth_sso_login_email_code', { email: 'v0', code: 'v1' }],
  ['ssoRegisterEmail', ['v0', 'v1', 'v2'], 'auth_sso_register_email', { email: 'v0', password: 'v1', code: 'v2' }],
  ['ssoLoginPassword', ['v0', 'v1'], 'auth_sso_login_password', { account: 'v0', password: 'v1' }],
  ['ssoWechatQr', [], 'auth_sso_wechat_qr', {}],
  ['ssoWechatStatus', ['v0'], 'auth_sso_wechat_status', { state: 'v0' }],
  ['ssoExchange', ['v0'], 'auth_sso_exchange', { code: 'v0' }],
  ['ssoProfile', ['v0'], 'auth_sso_profile', { sid: 'v0' }],
  ['ssoLogout', ['v0'], 'auth_sso_logout', { sid: 'v0' }],
  ['ssoWebHandoff', ['v0'], 'auth_sso_web_handoff', { sid: 'v0' }],
  ['authOpenExternal', ['v0'], 'auth_open_external', { url: 'v0' }],
  ['rememberLoad', [], 'auth_remember_load', {}],
  ['rememberSave', ['v0', 'v1'], 'auth_remember_save', { account: 'v0', password: 'v1' }],
  ['rememberClear', [], 'auth_remember_clear', {}],
  ['syncPull', ['v0', 'v1'], 'sync_pull', { token: 'v0', deviceId: 'v1' }],
  ['syncPush', ['v0', 'v1', 'v2'], 'sync_push', { token: 'v0', blob: 'v1', deviceId: 'v2' }],
  ['reportUsage', ['v0', 'v1'], 'usage_report', { token: 'v0', payload: 'v1' }],
  ['checkUpdate', [], 'update_check', {}],
  ['getAppVersion', [], 'app_version', {}],
  ['installUpdate', ['v0', 'v1'], 'update_install', { installerUrl: 'v0', installerSha256: 'v1' }],
  ['getAnnouncement', [], 'announcement_get', {}],
  ['appLog', ['v0', 'v1'], 'renderer_log_line', { level: 'v0', message: 'v1' }],
  ['sessionLogGetSettings', [], 'session_log_get_settings', {}],
  ['sessionLogSetSettings', ['v0'], 'session_log_set_settings', { settings: 'v0' }],
  ['sessionLogList', ['v0'], 'session_log_list', { limit: 'v0' }],
  ['sessionRecGetSettings', [], 'session_rec_get_settings', {}],
  ['sessionRecSetSettings', ['v0'], 'session_rec_set_settings', { settings: 'v0' }],
  ['sessionRecStart', ['v0'], 'session_rec_start', { tabId: 'v0' }],
  ['sessionRecStop', ['v0'], 'session_rec_stop', { tabId: 'v0' }],
  ['sessionRecStatus', ['v0'], 'session_rec_status', { tabId: 'v0' }],
  ['sessionRecElapsed', ['v0'], 'session_rec_elapsed', { tabId: 'v0' }],
  ['sessionRecSetPaused', ['v0', 'v1'], 'session_rec_set_paused', { tabId: 'v0', paused: 'v1' }],
  ['sessionRecDir', [], 'session_rec_dir', {}],
  ['sessionRecPath', ['v0'], 'session_rec_path', { tabId: 'v0' }],
  ['revealPath', ['v0'], 'reveal_path', { path: 'v0' }],
  ['openPath', ['v0'], 'open_path', { path: 'v0' }],
  ['sessionRecList', ['v0'], 'session_rec_list', { limit: 'v0' }],
  ['sessionRecRead', ['v0'], 'session_rec_read', { path: 'v0' }],
  ['sessionRecDelete', ['v0'], 'session_rec_delete', { path: 'v0' }],
  ['expectSetRules', ['v0', 'v1'], 'expect_set_rules', { tabId: 'v0', rules: 'v1' }],
  ['expectClear', ['v0'], 'expect_clear', { tabId: 'v0' }],
  ['devicesStatus', [], 'devices_status', {}],
  ['devicesRegister', ['v0', 'v1'], 'devices_register', { sid: 'v0', name: 'v1' }],
  ['devicesUnregister', ['v0'], 'devices_unregister', { sid: 'v0' }],
  ['devicesRevoke', ['v0', 'v1'], 'devices_revoke', { sid: 'v0', deviceId: 'v1' }],
  ['devicesList', ['v0'], 'devices_list', { sid: 'v0' }],
  ['devicesGetPrefs', ['v0'], 'devices_get_prefs', { sid: 'v0' }],
  ['devicesSetPrefs', ['v0', 'v1'], 'devices_set_prefs', { sid: 'v0', payload: 'v1' }],
  ['devicesRotateCredential', ['v0', 'v1'], 'devices_rotate_credential', { sid: 'v0', deviceId: 'v1' }],
  ['devicesSetPassword', ['v0', 'v1', 'v2'], 'devices_set_password', { sid: 'v0', deviceId: 'v1', password: 'v2' }],
  ['devicesSetPolicy', ['v0', 'v1', 'v2', 'v3', 'v4'], 'devices_set_policy', { sid: 'v0', deviceId: 'v1', enabled: 'v2', controlMode: 'v3', ticketTtlSecs: 'v4' }],
  ['devicesTicketRevoke', ['v0', 'v1'], 'devices_ticket_revoke', { sid: 'v0', ticketId: 'v1' }],
  ['devicesTicketList', ['v0'], 'devices_ticket_list', { sid: 'v0' }],
  ['devicesAccessLogs', ['v0', 'v1', 'v2'], 'devices_access_logs', { sid: 'v0', deviceId: 'v1', limit: 'v2' }],
  ['devicesTotpInit', ['v0', 'v1'], 'devices_totp_init', { sid: 'v0', deviceId: 'v1' }],
  ['devicesTotpConfirm', ['v0', 'v1', 'v2', 'v3'], 'devices_totp_confirm', { sid: 'v0', deviceId: 'v1', secret: 'v2', code: 'v3' }],
  ['devicesTotpRemove', ['v0', 'v1'], 'devices_totp_remove', { sid: 'v0', deviceId: 'v1' }],
  ['devicesSetWinCred', ['v0', 'v1', 'v2', 'v3', 'v4', 'v5', 'v6'], 'devices_set_win_cred', { sid: 'v0', deviceId: 'v1', password: 'v2', winUser: 'v3', winPassword: 'v4', clear: 'v5', authMode: 'v6' }],
  ['devicesUnattendedBootstrap', ['v0', 'v1'], 'devices_unattended_bootstrap', { sid: 'v0', deviceId: 'v1' }],
  ['devicesUnattendedStatus', ['v0', 'v1'], 'devices_unattended_status', { sid: 'v0', deviceId: 'v1' }],
  ['devicesCloseTunnel', ['v0'], 'devices_close_tunnel', { port: 'v0' }],
  ['devicesDeskSession', ['v0', 'v1', 'v2', 'v3'], 'devices_desk_session', { sid: 'v0', ticket: 'v1', deviceId: 'v2', force: 'v3' }],
  ['devicesDeskStatus', ['v0', 'v1', 'v2', 'v3'], 'devices_desk_status', { sid: 'v0', ticket: 'v1', deviceId: 'v2', room: 'v3' }],
  ['devicesDeskStop', [], 'devices_desk_stop', {}],
  ['devicesDeskCurrent', [], 'devices_desk_current', {}],
  ['devicesJobResult', ['v0', 'v1', 'v2'], 'devices_job_result', { sid: 'v0', ticket: 'v1', jobId: 'v2' }],
  ['devicesAssistSelf', ['v0', 'v1'], 'devices_assist_self', { sid: 'v0', deviceId: 'v1' }],
  ['devicesAssistConfig', ['v0', 'v1', 'v2'], 'devices_assist_config', { sid: 'v0', deviceId: 'v1', action: 'v2' }],
  ['devicesAssistRequest', ['v0', 'v1', 'v2', 'v3'], 'devices_assist_request', { sid: 'v0', code: 'v1', verifyCode: 'v2', deviceName: 'v3' }],
  ['devicesAssistPoll', ['v0', 'v1'], 'devices_assist_poll', { sid: 'v0', requestId: 'v1' }],
  ['devicesAssistCancel', ['v0', 'v1'], 'devices_assist_cancel', { sid: 'v0', requestId: 'v1' }],
  ['assistDecide', ['v0', 'v1'], 'assist_decide', { requestId: 'v0', approve: 'v1' }],
  ['winBootstrapRemoteAccess', [], 'win_bootstrap_remote_access', {}],
  ['winTeardownRemoteAccess', [], 'win_teardown_remote_access', {}],
  ['winElevationStatus', [], 'win_elevation_status', {}],
  ['winRequestElevation', ['v0'], 'win_request_elevation', { alreadyTried: 'v0' }],
  ['winUnattendedStatus', [], 'win_unattended_status', {}],
  ['winUnattendedSetEnabled', ['v0'], 'win_unattended_set_enabled', { enabled: 'v0' }],
  ['autolaunchStatus', [], 'autolaunch_status', {}],
  ['autolaunchSet', ['v0'], 'autolaunch_set', { enabled: 'v0' }],
  ['vddStatus', [], 'vdd_status', {}],
  ['vddInstall', [], 'vdd_install', {}],
  ['vddRemove', [], 'vdd_remove', {}],
  ['deskSetBounds', ['v0', 'v1', 'v2', 'v3', 'v4', 'v5'], 'desk_set_bounds', { deviceId: 'v0', room: 'v1', x: 'v2', y: 'v3', w: 'v4', h: 'v5' }],
  ['deskSetVisible', ['v0', 'v1', 'v2'], 'desk_set_visible', { deviceId: 'v0', room: 'v1', visible: 'v2' }],
  ['deskSetHoles', ['v0', 'v1', 'v2', 'v3'], 'desk_set_holes', { deviceId: 'v0', room: 'v1', bounds: 'v2', holes: 'v3' }],
  ['deskSetFullscreen', ['v0', 'v1', 'v2'], 'desk_set_fullscreen', { deviceId: 'v0', room: 'v1', on: 'v2' }],
  ['deskFocus', ['v0', 'v1'], 'desk_focus', { deviceId: 'v0', room: 'v1' }],
  ['deskSystemAction', ['v0', 'v1', 'v2'], 'desk_system_action', { deviceId: 'v0', room: 'v1', action: 'v2' }],
  ['deskClose', ['v0', 'v1'], 'desk_close', { deviceId: 'v0', room: 'v1' }],
  ['deskList', [], 'desk_list', {}],
  ['deskSupported', [], 'desk_supported', {}],
  ['deskSetOrientation', ['v0'], 'desk_set_orientation', { orientation: 'v0' }],
  ['deskHostStatus', [], 'desk_host_status', {}],
  ['deskHostOpenA11ySettings', [], 'desk_host_open_a11y_settings', {}],
  ['deskOpenControl', [{ deviceId: 'd', room: 'r', embed: null }], 'desk_open_control', { deviceId: 'd', room: 'r', embed: null }],
  [
    'devicesAuthorize',
    ['v0', 'v1', 'v2', 'v3', { authMode: 'totp', winUser: 'v5' }],
    'devices_authorize',
    { sid: 'v0', deviceId: 'v1', password: 'v2', totpCode: 'v3', authMode: 'totp', winUser: 'v5' },
  ],
  [
    'devicesOpenTunnel',
    ['v0', 'v1', 'v2', 'v3'],
    'devices_open_tunnel',
    { sid: 'v0', ticket: 'v1', deviceId: 'v2', targetPort: 'v3', baseUrl: null },
  ],
];

describe('command methods', () => {
  it.each(METHOD_TABLE)('%s sends its arguments to the command', async (method, args, command, expected) => {
    const { api, requests } = setUp();
    call(api, method, args);
    await flush();
    expect(requests).toHaveLength(1);
    expect(requests[0].url).toBe(`/__ipc/${command}`);
    expect(requests[0].headers['content-type']).toBe('application/json');
    expect(requests[0].body).toBe(JSON.stringify(expected));
  });

  it('covers every command the front end calls, and each once', () => {
    const tabled = METHOD_TABLE.map(([, , command]) => command).concat('sftp_upload_bytes');
    expect(new Set(tabled).size).toBe(tabled.length);
    expect(tabled.sort()).toEqual(Object.values(COMMAND_NAMES).sort());
    expect(tabled).toHaveLength(181);
  });

  it('names commands by their upper-case key, with the two renamed keys', () => {
    const renamed = Object.entries(COMMAND_NAMES).filter(([key, name]) => key !== name.toUpperCase());
    expect(renamed).toHaveLength(2);
    expect(renamed).toEqual(
      expect.arrayContaining([
        ['DESK_HOST_OPEN_A11Y', 'desk_host_open_a11y_settings'],
        ['APP_LOG_LINE', 'renderer_log_line'],
      ]),
    );
    expect(Object.values(COMMAND_NAMES)).not.toContain('desk_host_start');
  });
});

describe('parameters left out', () => {
  const CASES: [string, unknown[], Record<string, unknown>][] = [
    ['sftpUpload', ['t', 'l', 'r'], { tabId: 't', localPath: 'l', remotePath: 'r', opId: null }],
    ['sftpCopy', ['t', 's', 'd', true, null], { tabId: 't', srcPath: 's', dstPath: 'd', isDir: true, opId: null }],
    ['ssoSendSmsCode', ['p'], { phone: 'p', purpose: 'login' }],
    ['ssoSendEmailCode', ['e', null], { email: 'e', purpose: 'login' }],
    ['devicesSetPolicy', ['s', 'd', true], { sid: 's', deviceId: 'd', enabled: true, controlMode: null, ticketTtlSecs: null }],
    ['devicesAccessLogs', ['s'], { sid: 's', deviceId: null, limit: null }],
    [
      'devicesSetWinCred',
      ['s', 'd', 'p', undefined, undefined, null],
      { sid: 's', deviceId: 'd', password: 'p', winUser: null, winPassword: null, clear: false, authMode: null },
    ],
    [
      'devicesAuthorize',
      ['s', 'd', 'p'],
      { sid: 's', deviceId: 'd', password: 'p', totpCode: null, authMode: 'password', winUser: null },
    ],
    ['devicesDeskSession', ['s', 't', 'd'], { sid: 's', ticket: 't', deviceId: 'd', force: false }],
    // force, verifyCode and deviceName take their value only when left out: a null stays null.
    ['devicesDeskSession', ['s', 't', 'd', null], { sid: 's', ticket: 't', deviceId: 'd', force: null }],
    ['devicesAssistRequest', ['s', 'c'], { sid: 's', code: 'c', verifyCode: '', deviceName: '' }],
    ['devicesAssistRequest', ['s', 'c', null, 'n'], { sid: 's', code: 'c', verifyCode: null, deviceName: 'n' }],
    // A required argument the caller leaves out is not sent; the native side refuses the call.
    ['createTerminal', ['t', { id: 't' }], { tabId: 't', config: { id: 't' } }],
  ];

  it.each(CASES)('%s with %j', async (method, args, expected) => {
    const { api, requests } = setUp();
    call(api, method, args);
    await flush();
    expect(requests[0].body).toBe(JSON.stringify(expected));
  });
});

describe('methods with handling of their own', () => {
  const failing = () => ({ status: 500, body: JSON.stringify('store locked') });

  it('rememberLoad resolves to null when the call fails', async () => {
    await expect(setUp(failing).api.rememberLoad()).resolves.toBeNull();
  });

  it('rememberClear swallows a failure', async () => {
    await expect(setUp(failing).api.rememberClear()).resolves.toBeUndefined();
  });

  it('appLog returns nothing and reports no failure', async () => {
    const { api, requests } = setUp(failing);
    expect(api.appLog('warn', 'line')).toBeUndefined();
    await flush();
    expect(requests[0].body).toBe(JSON.stringify({ level: 'warn', message: 'line' }));
  });

  it('other methods pass the rejection on untouched', async () => {
    await expect(setUp(failing).api.getStore()).rejects.toBe('store locked');
  });

  it('noteTerminalOutput goes over an open event stream, else as a call whose failure is swallowed', async () => {
    const over = setUp(undefined, null, true);
    expect(over.api.noteTerminalOutput('t', 9)).toBeUndefined();
    await flush();
    expect(over.notes).toEqual([{ event: 'terminal_ack', payload: { tabId: 't', chars: 9 } }]);
    expect(over.requests).toHaveLength(0);
    const called = setUp(failing);
    called.api.noteTerminalOutput('t', 9);
    await flush();
    expect(called.requests.map((r) => [r.url, r.body])).toEqual([['/__ipc/terminal_ack', JSON.stringify({ tabId: 't', chars: 9 })]]);
  });

  it('sftpUploadBytes sends the bytes as the body and percent-encodes the header values', async () => {
    const { api, requests } = setUp();
    const bytes = new Uint8Array([1, 2, 3]).buffer;
    void api.sftpUploadBytes('tab 1', '/home/用户/a b.txt', bytes);
    await flush();
    expect(requests[0].url).toBe('/__ipc/sftp_upload_bytes');
    expect(requests[0].body).toBe(bytes);
    expect(requests[0].headers).toMatchObject({
      'content-type': 'application/octet-stream',
      'x-tab-id': 'tab%201',
      'x-remote-path': '%2Fhome%2F%E7%94%A8%E6%88%B7%2Fa%20b.txt',
    });
    expect(decodeURIComponent(requests[0].headers['x-remote-path'])).toBe('/home/用户/a b.txt');
  });
});

describe('event subscriptions', () => {
  const CASES: [string, string, unknown, unknown[]][] = [
    ['onTerminalOutput', 'terminal:output', { tabId: 't', data: 'ls\r\n' }, ['t', 'ls\r\n']],
    ['onTerminalExit', 'terminal:exit', { tabId: 't', exitCode: 0 }, ['t', 0]],
    ['onTerminalState', 'terminal:state', { tabId: 't', state: 'connected' }, ['t', 'connected']],
    ['onRdpExit', 'rdp:exit', { tabId: 't' }, ['t']],
    ['onRdpExitFullscreen', 'rdp:exit-fullscreen', { tabId: 't' }, ['t']],
    ['onRdpHudCommand', 'rdp:hud-command', { tabId: 't', action: 'close' }, ['t', 'close']],
    ['onSshAuthPrompt', 'ssh:auth-prompt', { tabId: 't', prompts: [] }, [{ tabId: 't', prompts: [] }]],
    ['onExpectMatch', 'expect:match', { tabId: 't', text: 'y' }, [{ tabId: 't', text: 'y' }]],
    ['onExpectTimeout', 'expect:timeout', { tabId: 't' }, [{ tabId: 't' }]],
    ['onDevicesTunnel', 'devices:tunnel', { state: 'open', port: 1 }, [{ state: 'open', port: 1 }]],
    ['onAssistRequest', 'assist:request', { requestId: 'r1', ttl: 60 }, [{ requestId: 'r1', ttl: 60 }]],
    ['onToTray', 'app:to-tray', null, []],
    ['onFromTray', 'app:from-tray', null, []],
    ['onRequestExit', 'app:request-exit', null, []],
    ['onCloseRequest', 'app:close-request', null, []],
  ];

  it.each(CASES)('%s hands %s payloads to its callback', async (method, event, payload, expected) => {
    const { api, emit } = setUp();
    const callback = vi.fn();
    await call(api, method, [callback]);
    emit(event, payload);
    expect(callback).toHaveBeenCalledWith(...expected);
  });

  it('resolves to the unsubscribe function', async () => {
    const { api, handlers } = setUp();
    const unsubscribe = await api.onToTray(() => undefined);
    unsubscribe();
    expect(handlers.has('app:to-tray')).toBe(false);
  });

  it('subscribe hands on the envelope of the event named, its payload typed by the event', async () => {
    const { api, emit } = setUp();
    const seen: unknown[] = [];
    await api.subscribe('sftp:op-progress', (envelope) => {
      expectTypeOf(envelope).toEqualTypeOf<{ event: 'sftp:op-progress'; payload: OpProgressEvent }>();
      seen.push(envelope);
    });
    const progress = { tabId: 't', opId: 'o', doneBytes: 1, totalBytes: 2, doneFiles: 0, totalFiles: 1, current: 'a' };
    emit('sftp:op-progress', progress);
    expect(seen).toEqual([{ event: 'sftp:op-progress', payload: progress }]);

    // The page's own events are typed beside the contract's, and only they are broadcast.
    void api.subscribe(CONNECTION_EVENT, ({ payload }) => expectTypeOf(payload).toEqualTypeOf<{ state: ConnectionState }>());
    void api.subscribe('rdp:hud-state', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<{ tabId: string; fullscreen: boolean }>());
    expectTypeOf<keyof EventPayloads & keyof PagePayloads>().toBeNever();
    void api.subscribe('app:to-tray', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<null>());
    // @ts-expect-error an event nobody sends
    void api.subscribe('no:such-event', () => undefined);
    // @ts-expect-error the native side's events are not the page's to send
    api.broadcast('terminal:exit', { tabId: 't', exitCode: 0 });
    // @ts-expect-error a payload of another shape
    api.broadcast('rdp:hud-command', { tabId: 't' });
  });

  it('emitRdpHudState broadcasts to every window', () => {
    const { api, broadcasts } = setUp();
    api.emitRdpHudState('t', true);
    expect(broadcasts).toEqual([{ event: 'rdp:hud-state', payload: { tabId: 't', fullscreen: true } }]);
  });
});

describe('host operations', () => {
  it('createRdpHudWindow in a browser tab rejects instead of pretending to succeed', async () => {
    const { api, requests } = setUp();
    await expect(call(api, 'createRdpHudWindow', ['t', 'h:3389', 'en-US', 'dark'])).rejects.toThrow(
      'createRdpHudWindow: the toolbar window needs the desktop program',
    );
    expect(requests).toEqual([]);
  });

  it('the choosers hand the kind and options to the host and resolve to its answer', async () => {
    const asked: unknown[] = [];
    const chooser: PathChooser = async (kind, options) => {
      asked.push([kind, options]);
      return kind === 'saveFile' ? null : `/chosen/${kind}`;
    };
    const { api } = setUp(undefined, chooser);
    const filters = [{ name: 'JSON', extensions: ['json'] }];
    await expect(api.selectDirectory()).resolves.toBe('/chosen/openFolder');
    await expect(api.selectFile({ filters })).resolves.toBe('/chosen/openFile');
    await expect(api.saveFile({ defaultPath: 'x.json' })).resolves.toBeNull();
    expect(asked).toEqual([
      ['openFolder', {}],
      ['openFile', { filters }],
      ['saveFile', { defaultPath: 'x.json' }],
    ]);
  });

  it('a chooser that is not mounted yet is a failure, not a cancel', async () => {
    const { api } = setUp();
    await expect(api.selectFile()).rejects.toThrow('the file chooser is not ready');
  });
});

// Checked by the type check: each method's parameters come from its command's
// arguments in the contract, and its answer from the command's result.
describe('the command methods as typed', () => {
  type Params<M extends keyof CorvixApi> = CorvixApi[M] extends (...args: infer P) => unknown ? P : never;
  type Answer<M extends keyof CorvixApi> = CorvixApi[M] extends (...args: never[]) => Promise<infer R> ? R : never;

  it('take their arguments in order, trailing optional ones left out, fixed ones not at all', () => {
    expectTypeOf<Params<'createTerminal'>>().toEqualTypeOf<
      [tabId: string, config: TabConfigInput, cols?: number | null | undefined, rows?: number | null | undefined]
    >();
    expectTypeOf<Params<'devicesOpenTunnel'>>().toEqualTypeOf<
      [sid: string, ticket: string, deviceId: string, targetPort?: number | null | undefined]
    >();
    expectTypeOf<Params<'devicesAuthorize'>>().toEqualTypeOf<
      [
        sid: string,
        deviceId: string,
        password: string,
        totpCode?: string | null | undefined,
        options?: { authMode?: string | null | undefined; winUser?: string | null | undefined } | undefined,
      ]
    >();
    expectTypeOf<Params<'deskOpenControl'>>().toEqualTypeOf<[args: CommandArguments['desk_open_control']]>();
    expectTypeOf<Params<'getStore'>>().toEqualTypeOf<[]>();
  });

  it('answer what their command answers', () => {
    expectTypeOf<Answer<'devicesStatus'>>().toEqualTypeOf<AgentStatus>();
    expectTypeOf<Answer<'devicesList'>>().toEqualTypeOf<ServiceAnswer>();
    expectTypeOf<Answer<'ssoLoginSms'>>().toEqualTypeOf<SsoSignIn>();
  });

  it('hand each event its record', () => {
    expectTypeOf<Parameters<CorvixApi['onDevicesTunnel']>[0]>().parameter(0).toEqualTypeOf<TunnelEvent>();
    expectTypeOf<Parameters<CorvixApi['onAssistRequest']>[0]>().parameter(0).toEqualTypeOf<AssistRequestEvent>();
    expectTypeOf<EventPayloads['devices:status']>().toEqualTypeOf<AgentStatus>();
    expectTypeOf<EventPayloads['desk:exit-fullscreen']>().toEqualTypeOf<null>();
  });
});
