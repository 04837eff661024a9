import type { COMMAND_CONTRACT, CommandArguments, CommandResults } from './commandContract';
import type { CommandKey, COMMAND_NAMES } from './commandNames';

// How each command method turns its positional parameters into the command's
// argument object. Keys are sent in the order listed; each is an argument of
// the method's command in the contract.

/** The argument names of a command. */
export type ArgName<K extends CommandKey> = keyof (typeof COMMAND_CONTRACT)[(typeof COMMAND_NAMES)[K]]['args'] & string;

/** A positional parameter with a value for when the caller leaves it out (or, if so marked, passes null). */
interface WithFallback<A extends string> {
  kind: 'fallback';
  key: A;
  fallback: unknown;
  replacesNull: boolean;
}
/** A key sent with the same value on every call; it takes no parameter. */
interface Fixed<A extends string> {
  kind: 'fixed';
  key: A;
  value: unknown;
}
/** A positional options object whose listed members become keys of their own, each with its default. */
interface Members<A extends string> {
  kind: 'members';
  defaults: readonly (readonly [A, unknown])[];
}
/** A positional parameter sent under its own name, or one of the forms above. */
export type Param<A extends string = string> = A | WithFallback<A> | Fixed<A> | Members<A>;

/** The method's single parameter is the argument object itself, sent unchanged. */
export const WHOLE_OBJECT = 'whole-object';

type EntryOf<K extends CommandKey> = readonly [K, readonly Param<ArgName<K>>[] | typeof WHOLE_OBJECT];
export type MethodEntry = { [K in CommandKey]: EntryOf<K> }[CommandKey];

const opt = <A extends string>(key: A, fallback: unknown): WithFallback<A> => ({
  kind: 'fallback',
  key,
  fallback,
  replacesNull: true,
});
const ifOmitted = <A extends string>(key: A, fallback: unknown): WithFallback<A> => ({
  kind: 'fallback',
  key,
  fallback,
  replacesNull: false,
});
const fixed = <A extends string>(key: A, value: unknown): Fixed<A> => ({ kind: 'fixed', key, value });
const optionMembers = <A extends string>(defaults: Record<A, unknown>): Members<A> => ({
  kind: 'members',
  defaults: Object.entries(defaults) as [A, unknown][],
});

export const COMMAND_METHODS = {
  // Terminals
  createTerminal: ['TERMINAL_CREATE', ['tabId', 'config', 'cols', 'rows']],
  writeToTerminal: ['TERMINAL_WRITE', ['tabId', 'data']],
  resizeTerminal: ['TERMINAL_RESIZE', ['tabId', 'cols', 'rows']],
  destroyTerminal: ['TERMINAL_DESTROY', ['tabId']],
  acknowledgeTerminalOutput: ['TERMINAL_ACK', ['tabId', 'chars']],
  attachTerminal: ['TERMINAL_ATTACH', ['tabId']],
  // RDP
  startRdp: ['RDP_START', ['tabId', 'config', 'x', 'y', 'w', 'h']],
  setRdpBounds: ['RDP_SET_BOUNDS', ['tabId', 'x', 'y', 'w', 'h']],
  setRdpVisible: ['RDP_SET_VISIBLE', ['tabId', 'visible']],
  setRdpOverlayHoles: ['RDP_SET_OVERLAY_HOLES', ['tabId', 'holes']],
  focusRdp: ['RDP_FOCUS', ['tabId']],
  healRdpTyping: ['RDP_HEAL_TYPING', ['tabId', 'codes']],
  setRdpFullscreenCover: ['RDP_FULLSCREEN_COVER', ['enable']],
  stopRdp: ['RDP_STOP', ['tabId']],
  // SSH diagnosis
  diagnoseSsh: ['SSH_DIAGNOSE', ['config']],
  exportDiagnosticReport: ['DIAGNOSTIC_EXPORT', ['path', 'report']],
  // SSH files
  sftpList: ['SFTP_LIST', ['tabId', 'path']],
  sftpStat: ['SFTP_STAT', ['tabId', 'path']],
  sftpDetectEncoding: ['SFTP_DETECT_ENCODING', ['tabId', 'path']],
  sftpUpload: ['SFTP_UPLOAD', ['tabId', 'localPath', 'remotePath', opt('opId', null)]],
  sftpDownload: ['SFTP_DOWNLOAD', ['tabId', 'remotePath', 'localPath', opt('opId', null)]],
  sftpSetSpeedLimit: ['SFTP_SET_SPEED_LIMIT', ['bytesPerSecond']],
  sftpGetSpeedLimit: ['SFTP_GET_SPEED_LIMIT', []],
  sftpUploadResume: ['SFTP_UPLOAD_RESUME', ['tabId', 'localPath', 'remotePath', 'offset', opt('opId', null)]],
  sftpDownloadResume: ['SFTP_DOWNLOAD_RESUME', ['tabId', 'remotePath', 'localPath', 'offset', opt('opId', null)]],
  localFileSize: ['LOCAL_FILE_SIZE', ['path']],
  sftpMkdir: ['SFTP_MKDIR', ['tabId', 'path']],
  sftpTouch: ['SFTP_TOUCH', ['tabId', 'path']],
  sftpRemove: ['SFTP_REMOVE', ['tabId', 'path', 'isDir']],
  sftpRename: ['SFTP_RENAME', ['tabId', 'oldPath', 'newPath']],
  sftpCopy: ['SFTP_COPY', ['tabId', 'srcPath', 'dstPath', 'isDir', opt('opId', null)]],
  sshExec: ['SSH_EXEC', ['tabId', 'command']],
  respondSshAuthPrompt: ['SSH_RESPOND_AUTH_PROMPT', ['tabId', 'responses']],
  sshBatchExec: ['SSH_BATCH_EXEC', ['tabIds', 'command', 'maxConcurrency']],
  sftpFullStat: ['SFTP_FULL_STAT', ['tabId', 'path']],
  sftpSetStat: ['SFTP_SET_STAT', ['tabId', 'path', 'perms', 'uid', 'gid']],
  sftpUploadTree: ['SFTP_UPLOAD_TREE', ['tabId', 'localDir', 'remoteDir', opt('opId', null)]],
  sftpDownloadTree: ['SFTP_DOWNLOAD_TREE', ['tabId', 'remoteDir', 'localDir', opt('opId', null)]],
  sftpPrepareEdit: ['SFTP_PREPARE_EDIT', ['tabId', 'remotePath']],
  // FTP
  ftpList: ['FTP_LIST', ['tabId', 'path']],
  ftpStat: ['FTP_STAT', ['tabId', 'path']],
  ftpDetectEncoding: ['FTP_DETECT_ENCODING', ['tabId', 'path']],
  ftpUpload: ['FTP_UPLOAD', ['tabId', 'localPath', 'remotePath']],
  ftpDownload: ['FTP_DOWNLOAD', ['tabId', 'remotePath', 'localPath']],
  ftpUploadTree: ['FTP_UPLOAD_TREE', ['tabId', 'localDir', 'remoteDir']],
  ftpDownloadTree: ['FTP_DOWNLOAD_TREE', ['tabId', 'remoteDir', 'localDir']],
  ftpMkdir: ['FTP_MKDIR', ['tabId', 'path']],
  ftpTouch: ['FTP_TOUCH', ['tabId', 'path']],
  ftpRemove: ['FTP_REMOVE', ['tabId', 'path', 'isDir']],
  ftpRename: ['FTP_RENAME', ['tabId', 'oldPath', 'newPath']],
  ftpCopy: ['FTP_COPY', ['tabId', 'srcPath', 'dstPath', 'isDir']],
  ftpPrepareEdit: ['FTP_PREPARE_EDIT', ['tabId', 'remotePath']],
  // Local files and shell
  localList: ['LOCAL_LIST', ['path']],
  localDesktopPath: ['LOCAL_DESKTOP_PATH', []],
  localDrives: ['LOCAL_DRIVES', []],
  sshConfigHosts: ['SSH_CONFIG_HOSTS', []],
  shellIntegrationGet: ['SHELL_INTEGRATION_GET', []],
  shellIntegrationSet: ['SHELL_INTEGRATION_SET', ['enabled']],
  localMkdir: ['LOCAL_MKDIR', ['path']],
  localRemove: ['LOCAL_REMOVE', ['path', 'isDir']],
  localStat: ['LOCAL_STAT', ['path']],
  readTextFile: ['READ_TEXT_FILE', ['path']],
  localOpenFile: ['LOCAL_OPEN_FILE', ['path', 'editorPath']],
  readWallpaperImage: ['WALLPAPER_READ_IMAGE', ['path']],
  getTabHistory: ['HISTORY_GET_TAB', ['tabId']],
  appendTabHistory: ['HISTORY_APPEND_TAB', ['tabId', 'command']],
  // Workspace
  getStore: ['STORE_GET', []],
  hostLibrarySecretSet: ['HOST_LIBRARY_SECRET_SET', ['entryId', 'secret', 'value']],
  hostLibrarySecretGet: ['HOST_LIBRARY_SECRET_GET', ['entryId', 'secret']],
  hostLibrarySecretDelete: ['HOST_LIBRARY_SECRET_DELETE', ['entryId']],
  setStore: ['STORE_SET', ['state']],
  exportConfig: ['CONFIG_EXPORT', ['path', 'state']],
  importConfig: ['CONFIG_IMPORT', ['path']],
  confirmClose: ['APP_CONFIRM_CLOSE', []],
  // Account
  getToken: ['AUTH_GET_TOKEN', []],
  saveToken: ['AUTH_SAVE_TOKEN', ['token']],
  clearToken: ['AUTH_CLEAR_TOKEN', []],
  getPinSettings: ['AUTH_GET_PIN_SETTINGS', []],
  savePinSettings: ['AUTH_SAVE_PIN_SETTINGS', ['settings']],
  clearPinSettings: ['AUTH_CLEAR_PIN_SETTINGS', []],
  ssoSendSmsCode: ['AUTH_SSO_SEND_SMS_CODE', ['phone', opt('purpose', 'login')]],
  ssoLoginSms: ['AUTH_SSO_LOGIN_SMS', ['phone', 'code']],
  ssoSendEmailCode: ['AUTH_SSO_SEND_EMAIL_CODE', ['email', opt('purpose', 'login')]],
  ssoLoginEmailCode: ['AUTH_SSO_LOGIN_EMAIL_CODE', ['email', 'code']],
  ssoRegisterEmail: ['AUTH_SSO_REGISTER_EMAIL', ['email', 'password', 'code']],
  ssoLoginPassword: ['AUTH_SSO_LOGIN_PASSWORD', ['account', 'password']],
  ssoWechatQr: ['AUTH_SSO_WECHAT_QR', []],
  ssoWechatStatus: ['AUTH_SSO_WECHAT_STATUS', ['state']],
  ssoExchange: ['AUTH_SSO_EXCHANGE', ['code']],
  ssoProfile: ['AUTH_SSO_PROFILE', ['sid']],
  ssoLogout: ['AUTH_SSO_LOGOUT', ['sid']],
  ssoWebHandoff: ['AUTH_SSO_WEB_HANDOFF', ['sid']],
  authOpenExternal: ['AUTH_OPEN_EXTERNAL', ['url']],
  rememberLoad: ['AUTH_REMEMBER_LOAD', []],
  rememberSave: ['AUTH_REMEMBER_SAVE', ['account', 'password']],
  rememberClear: ['AUTH_REMEMBER_CLEAR', []],
  syncPull: ['SYNC_PULL', ['token', 'deviceId']],
  syncPush: ['SYNC_PUSH', ['token', 'blob', 'deviceId']],
  reportUsage: ['USAGE_REPORT', ['token', 'payload']],
  // Application
  checkUpdate: ['UPDATE_CHECK', []],
  getAppVersion: ['APP_VERSION', []],
  installUpdate: ['UPDATE_INSTALL', ['installerUrl', 'installerSha256']],
  getAnnouncement: ['ANNOUNCEMENT_GET', []],
  appLog: ['APP_LOG_LINE', ['level', 'message']],
  // Session capture
  sessionLogGetSettings: ['SESSION_LOG_GET_SETTINGS', []],
  sessionLogSetSettings: ['SESSION_LOG_SET_SETTINGS', ['settings']],
  sessionLogList: ['SESSION_LOG_LIST', ['limit']],
  sessionRecGetSettings: ['SESSION_REC_GET_SETTINGS', []],
  sessionRecSetSettings: ['SESSION_REC_SET_SETTINGS', ['settings']],
  sessionRecStart: ['SESSION_REC_START', ['tabId']],
  sessionRecStop: ['SESSION_REC_STOP', ['tabId']],
  sessionRecStatus: ['SESSION_REC_STATUS', ['tabId']],
  sessionRecElapsed: ['SESSION_REC_ELAPSED', ['tabId']],
  sessionRecSetPaused: ['SESSION_REC_SET_PAUSED', ['tabId', 'paused']],
  sessionRecDir: ['SESSION_REC_DIR', []],
  sessionRecPath: ['SESSION_REC_PATH', ['tabId']],
  revealPath: ['REVEAL_PATH', ['path']],
  openPath: ['OPEN_PATH', ['path']],
  sessionRecList: ['SESSION_REC_LIST', ['limit']],
  sessionRecRead: ['SESSION_REC_READ', ['path']],
  sessionRecDelete: ['SESSION_REC_DELETE', ['path']],
  expectSetRules: ['EXPECT_SET_RULES', ['tabId', 'rules']],
  expectClear: ['EXPECT_CLEAR', ['tabId']],
  // Devices
  devicesStatus: ['DEVICES_STATUS', []],
  devicesRegister: ['DEVICES_REGISTER', ['sid', 'name']],
  devicesUnregister: ['DEVICES_UNREGISTER', ['sid']],
  devicesRevoke: ['DEVICES_REVOKE', ['sid', 'deviceId']],
  devicesList: ['DEVICES_LIST', ['sid']],
  devicesGetPrefs: ['DEVICES_GET_PREFS', ['sid']],
  devicesSetPrefs: ['DEVICES_SET_PREFS', ['sid', 'payload']],
  devicesRotateCredential: ['DEVICES_ROTATE_CREDENTIAL', ['sid', 'deviceId']],
  devicesSetPassword: ['DEVICES_SET_PASSWORD', ['sid', 'deviceId', 'password']],
  devicesSetPolicy: ['DEVICES_SET_POLICY', ['sid', 'deviceId', 'enabled', opt('controlMode', null), opt('ticketTtlSecs', null)]],
  devicesAuthorize: ['DEVICES_AUTHORIZE', ['sid', 'deviceId', 'password', opt('totpCode', null), optionMembers({ authMode: 'password', winUser: null })]],
  devicesTicketRevoke: ['DEVICES_TICKET_REVOKE', ['sid', 'ticketId']],
  devicesTicketList: ['DEVICES_TICKET_LIST', ['sid']],
  devicesAccessLogs: ['DEVICES_ACCESS_LOGS', ['sid', opt('deviceId', null), opt('limit', null)]],
  devicesTotpInit: ['DEVICES_TOTP_INIT', ['sid', 'deviceId']],
  devicesTotpConfirm: ['DEVICES_TOTP_CONFIRM', ['sid', 'deviceId', 'secret', 'code']],
  devicesTotpRemove: ['DEVICES_TOTP_REMOVE', ['sid', 'deviceId']],
  devicesSetWinCred: ['DEVICES_SET_WIN_CRED', ['sid', 'deviceId', 'password', opt('winUser', null), opt('winPassword', null), opt('clear', false), opt('authMode', null)]],
  devicesUnattendedBootstrap: ['DEVICES_UNATTENDED_BOOTSTRAP', ['sid', 'deviceId']],
  devicesUnattendedStatus: ['DEVICES_UNATTENDED_STATUS', ['sid', 'deviceId']],
  devicesOpenTunnel: ['DEVICES_OPEN_TUNNEL', ['sid', 'ticket', 'deviceId', opt('targetPort', null), fixed('baseUrl', null)]],
  devicesCloseTunnel: ['DEVICES_CLOSE_TUNNEL', ['port']],
  devicesDeskSession: ['DEVICES_DESK_SESSION', ['sid', 'ticket', 'deviceId', ifOmitted('force', false)]],
  devicesDeskStatus: ['DEVICES_DESK_STATUS', ['sid', 'ticket', 'deviceId', 'room']],
  devicesDeskStop: ['DEVICES_DESK_STOP', []],
  devicesDeskCurrent: ['DEVICES_DESK_CURRENT', []],
  devicesJobResult: ['DEVICES_JOB_RESULT', ['sid', 'ticket', 'jobId']],
  devicesAssistSelf: ['DEVICES_ASSIST_SELF', ['sid', 'deviceId']],
  devicesAssistConfig: ['DEVICES_ASSIST_CONFIG', ['sid', 'deviceId', 'action']],
  devicesAssistRequest: ['DEVICES_ASSIST_REQUEST', ['sid', 'code', ifOmitted('verifyCode', ''), ifOmitted('deviceName', '')]],
  devicesAssistPoll: ['DEVICES_ASSIST_POLL', ['sid', 'requestId']],
  devicesAssistCancel: ['DEVICES_ASSIST_CANCEL', ['sid', 'requestId']],
  assistDecide: ['ASSIST_DECIDE', ['requestId', 'approve']],
  // This machine
  winBootstrapRemoteAccess: ['WIN_BOOTSTRAP_REMOTE_ACCESS', []],
  winTeardownRemoteAccess: ['WIN_TEARDOWN_REMOTE_ACCESS', []],
  winElevationStatus: ['WIN_ELEVATION_STATUS', []],
  winRequestElevation: ['WIN_REQUEST_ELEVATION', ['alreadyTried']],
  winUnattendedStatus: ['WIN_UNATTENDED_STATUS', []],
  winUnattendedSetEnabled: ['WIN_UNATTENDED_SET_ENABLED', ['enabled']],
  autolaunchStatus: ['AUTOLAUNCH_STATUS', []],
  autolaunchSet: ['AUTOLAUNCH_SET', ['enabled']],
  vddStatus: ['VDD_STATUS', []],
  vddInstall: ['VDD_INSTALL', []],
  vddRemove: ['VDD_REMOVE', []],
  // Remote desktop
  deskOpenControl: ['DESK_OPEN_CONTROL', WHOLE_OBJECT],
  deskSetBounds: ['DESK_SET_BOUNDS', ['deviceId', 'room', 'x', 'y', 'w', 'h']],
  deskSetVisible: ['DESK_SET_VISIBLE', ['deviceId', 'room', 'visible']],
  deskSetHoles: ['DESK_SET_HOLES', ['deviceId', 'room', 'bounds', 'holes']],
  deskSetFullscreen: ['DESK_SET_FULLSCREEN', ['deviceId', 'room', 'on']],
  deskFocus: ['DESK_FOCUS', ['deviceId', 'room']],
  deskSystemAction: ['DESK_SYSTEM_ACTION', ['deviceId', 'room', 'action']],
  deskClose: ['DESK_CLOSE', ['deviceId', 'room']],
  deskList: ['DESK_LIST', []],
  deskSupported: ['DESK_SUPPORTED', []],
  deskSetOrientation: ['DESK_SET_ORIENTATION', ['orientation']],
  deskHostStatus: ['DESK_HOST_STATUS', []],
  deskHostOpenA11ySettings: ['DESK_HOST_OPEN_A11Y', []],
} as const satisfies Record<string, MethodEntry>;

export type CommandMethodName = keyof typeof COMMAND_METHODS;

/** The command a method calls. */
export type CommandOf<M extends CommandMethodName> = (typeof COMMAND_NAMES)[(typeof COMMAND_METHODS)[M][0]];
type ArgumentsOf<M extends CommandMethodName> = CommandArguments[CommandOf<M>];

/** What one positional parameter takes: its argument's type; undefined too where a fallback stands in. */
type ParamType<A, P> = P extends keyof A
  ? A[P]
  : P extends WithFallback<infer K extends keyof A & string>
    ? A[K] | undefined
    : P extends Members<infer K extends keyof A & string>
      ? { [N in K]?: A[N] } | undefined
      : never;

/** The positional parameters, fixed keys left out; a trailing parameter that takes undefined may be left out. */
type Positional<A, P extends readonly unknown[]> = P extends readonly [infer Head, ...infer Tail]
  ? Head extends Fixed<string>
    ? Positional<A, Tail>
    : [] extends Positional<A, Tail>
      ? undefined extends ParamType<A, Head>
        ? [value?: ParamType<A, Head>, ...rest: Positional<A, Tail>]
        : [value: ParamType<A, Head>, ...rest: Positional<A, Tail>]
      : [value: ParamType<A, Head>, ...rest: Positional<A, Tail>]
  : [];

/** A method's parameters, from its entry and its command's arguments. */
export type MethodParameters<M extends CommandMethodName> = (typeof COMMAND_METHODS)[M][1] extends infer P
  ? P extends readonly unknown[]
    ? Positional<ArgumentsOf<M>, P>
    : [args: ArgumentsOf<M>]
  : never;

/** A command method: its positional parameters, and the answer of its command. */
export type CommandMethod<M extends CommandMethodName> = (...args: MethodParameters<M>) => Promise<CommandResults[CommandOf<M>]>;

export function buildArguments(params: readonly Param[], values: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  let position = 0;
  for (const param of params) {
    if (typeof param === 'string') {
      args[param] = values[position++];
    } else if (param.kind === 'fixed') {
      args[param.key] = param.value;
    } else if (param.kind === 'members') {
      const options = (values[position++] ?? {}) as Record<string, unknown>;
      for (const [key, fallback] of param.defaults) args[key] = options[key] ?? fallback;
    } else {
      const value = values[position++];
      const useFallback = value === undefined || (value === null && param.replacesNull);
      args[param.key] = useFallback ? param.fallback : value;
    }
  }
  return args;
}
