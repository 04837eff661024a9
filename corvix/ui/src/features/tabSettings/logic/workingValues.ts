import { SHELL_TYPES } from '../../../model/shellTypes';
import type { ExpectRule, ShellType, SshPortForward, TabConfig } from '../../../model/types';
import { parseNumberField } from './numberField';

/** What each control of the dialog holds until a save. */
export interface WorkingValues {
  name: string;
  shellType: ShellType;
  cwd: string;
  autoExecScript: string;
  wslDistro: string;
  groupId: string;
  neverClose: boolean;
  sessionLogMode: string;
  ftpHost: string;
  ftpUser: string;
  ftpPort: string;
  ftpPassword: string;
  ftpEncoding: string;
  ftpPassive: boolean;
  ftpLocalPath: string;
  ftpRemotePath: string;
  rdpHost: string;
  rdpUser: string;
  rdpDomain: string;
  rdpPort: string;
  rdpPassword: string;
  rdpResolution: string;
  rdpDriveRedirect: string;
  sshHost: string;
  sshUser: string;
  sshPort: string;
  sshAuthMethod: string;
  sshPassword: string;
  sshPassphrase: string;
  sshPrivateKeyPath: string;
  sshFileProtocol: string;
  sshHostKeyFingerprint: string;
  sshAgentForward: boolean;
  sshJumpHost: string;
  sshJumpUser: string;
  sshJumpPort: string;
  sshJumpHostKeyFingerprint: string;
  sshPortForwards: SshPortForward[];
  expectRules: ExpectRule[];
}

export const KIND_ORDER: readonly ShellType[] = ['cmd', 'powershell', 'wsl', 'zsh', 'bash', 'ssh', 'ftps', 'ftp', 'rdp'];
export const LOCAL_KINDS: readonly ShellType[] = ['cmd', 'powershell', 'wsl', 'zsh', 'bash'];
export const SESSION_LOG_MODES = ['inherit', 'all', 'commands', 'errors', 'off'] as const;
export const FTP_ENCODINGS = ['utf-8', 'gbk', 'shift-jis', 'euc-kr', 'latin1'] as const;
export const RDP_RESOLUTIONS = ['window', '1280x720', '1920x1080', '2560x1440', '3840x2160'] as const;
export const RDP_DRIVE_REDIRECTS = ['downloads', 'all', 'off'] as const;
export const SSH_AUTH_METHODS = ['password', 'key', 'keyboard'] as const;
export const SSH_FILE_PROTOCOLS = ['sftp', 'scp'] as const;

/** The kinds the select offers: the dialog's order, kept to those offered on this platform. */
export function kindOptions(offered: readonly ShellType[]): ShellType[] {
  return KIND_ORDER.filter((kind) => offered.includes(kind) && SHELL_TYPES[kind].settingsLabelKey !== null);
}

export const isLocalKind = (kind: ShellType) => LOCAL_KINDS.includes(kind);

const textOr = (value: unknown, fallback: string): string =>
  typeof value === 'string' && value !== '' ? value : fallback;
const portOr = (value: unknown, fallback: string): string =>
  typeof value === 'number' && value !== 0 ? String(value) : fallback;
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]).map((row) => ({ ...row })) : []);

/** The working values of a tab: its members, or each control's fallback when absent, empty or 0. */
export function fillWorkingValues(tab: TabConfig, defaultKind: ShellType): WorkingValues {
  return {
    name: textOr(tab.name, ''),
    shellType: tab.shellType ?? defaultKind,
    cwd: textOr(tab.cwd, ''),
    autoExecScript: textOr(tab.autoExecScript, ''),
    wslDistro: textOr(tab.wslDistro, 'Ubuntu'),
    groupId: textOr(tab.groupId, ''),
    neverClose: tab.neverClose === true,
    sessionLogMode: textOr(tab.sessionLogMode, 'inherit'),
    ftpHost: textOr(tab.ftpHost, ''),
    ftpUser: textOr(tab.ftpUser, ''),
    ftpPort: portOr(tab.ftpPort, '21'),
    ftpPassword: textOr(tab.ftpPassword, ''),
    ftpEncoding: textOr(tab.ftpEncoding, 'utf-8'),
    ftpPassive: typeof tab.ftpPassive === 'boolean' ? tab.ftpPassive : true,
    ftpLocalPath: textOr(tab.ftpLocalPath, ''),
    ftpRemotePath: textOr(tab.ftpRemotePath, '/'),
    rdpHost: textOr(tab.rdpHost, ''),
    rdpUser: textOr(tab.rdpUser, ''),
    rdpDomain: textOr(tab.rdpDomain, ''),
    rdpPort: portOr(tab.rdpPort, '3389'),
    rdpPassword: textOr(tab.rdpPassword, ''),
    rdpResolution: textOr(tab.rdpResolution, 'window'),
    rdpDriveRedirect: textOr(tab.rdpDriveRedirect, 'downloads'),
    sshHost: textOr(tab.sshHost, ''),
    sshUser: textOr(tab.sshUser, ''),
    sshPort: portOr(tab.sshPort, '22'),
    sshAuthMethod: textOr(tab.sshAuthMethod, 'password'),
    sshPassword: textOr(tab.sshPassword, ''),
    sshPassphrase: textOr(tab.sshPassphrase, ''),
    sshPrivateKeyPath: textOr(tab.sshPrivateKeyPath, ''),
    sshFileProtocol: textOr(tab.sshFileProtocol, 'sftp'),
    sshHostKeyFingerprint: textOr(tab.sshHostKeyFingerprint, ''),
    sshAgentForward: typeof tab.sshAgentForward === 'boolean' ? tab.sshAgentForward : false,
    sshJumpHost: textOr(tab.sshJumpHost, ''),
    sshJumpUser: textOr(tab.sshJumpUser, ''),
    sshJumpPort: portOr(tab.sshJumpPort, '22'),
    sshJumpHostKeyFingerprint: textOr(tab.sshJumpHostKeyFingerprint, ''),
    sshPortForwards: listOf<SshPortForward>(tab.sshPortForwards),
    expectRules: listOf<ExpectRule>(tab.expectRules),
  };
}

const trimmedOrAbsent = (text: string): string | undefined => (text.trim() === '' ? undefined : text.trim());

/** The forwards a save keeps: enabled rows with a local or a remote port, in order. */
export function forwardsToSave(rows: readonly SshPortForward[]): SshPortForward[] {
  return rows.filter((row) => row.enabled && (row.localPort !== undefined || row.remotePort !== undefined));
}

/** The jump-host members as saved: port and user only with a jump host. */
function jumpMembers(values: Pick<WorkingValues, 'sshJumpHost' | 'sshJumpPort' | 'sshJumpUser'>) {
  const jumpHost = trimmedOrAbsent(values.sshJumpHost);
  return {
    sshJumpHost: jumpHost,
    sshJumpPort: jumpHost === undefined ? undefined : parseNumberField(values.sshJumpPort, 22),
    sshJumpUser: jumpHost === undefined ? undefined : trimmedOrAbsent(values.sshJumpUser),
  };
}

export interface SaveContext {
  /** The tab as it was filled into the dialog. */
  tab: TabConfig;
  /** The secret working values the dialog was filled with: an unchanged one is left as the tab holds it. */
  filled: WorkingValues;
  untitled: string;
}

type SaveRecord = Partial<TabConfig>;

function savedName(values: WorkingValues, untitled: string): string {
  if (values.name !== '') return values.name;
  const host = values.rdpHost.trim();
  if (values.shellType === 'rdp' && host !== '') {
    const port = parseNumberField(values.rdpPort, 3389);
    return port === 3389 ? host : `${host}:${port}`;
  }
  return untitled;
}

/**
 * A secret as typed. One the user left as it was filled is not part of the
 * record, so that a secret the native side holds but the page does not is
 * neither overwritten nor deleted.
 */
function secretMember(record: SaveRecord, key: 'sshPassword' | 'sshPassphrase' | 'ftpPassword' | 'rdpPassword', values: WorkingValues, filled: WorkingValues) {
  if (values[key] !== filled[key]) record[key] = values[key];
}

/** The record a save merges into the tab; members set to undefined are removed from it. */
export function saveRecord(values: WorkingValues, { tab, filled, untitled }: SaveContext): SaveRecord {
  const kind = values.shellType;
  const ssh = kind === 'ssh';
  const ftp = kind === 'ftp' || kind === 'ftps';
  const rdp = kind === 'rdp';
  const local = isLocalKind(kind);
  const rules = rdp ? listOf<ExpectRule>(tab.expectRules) : values.expectRules;

  const record: SaveRecord = {
    name: savedName(values, untitled),
    shellType: kind,
    cwd: local ? values.cwd : '',
    neverClose: values.neverClose,
    groupId: values.groupId === '' ? undefined : values.groupId,
    autoExecScript: local ? trimmedOrAbsent(values.autoExecScript) : undefined,
    wslDistro: kind === 'wsl' ? values.wslDistro : undefined,
    sshHost: undefined,
    sshUser: undefined,
    sshPrivateKeyPath: undefined,
    sshPort: undefined,
    sshFileProtocol: undefined,
    sshAuthMethod: undefined,
    sshPassword: undefined,
    sshPassphrase: undefined,
    sshJumpHost: undefined,
    sshJumpPort: undefined,
    sshJumpUser: undefined,
    sshHostKeyFingerprint: undefined,
    sshJumpHostKeyFingerprint: undefined,
    sshPortForwards: undefined,
    sshAgentForward: undefined,
    ftpHost: undefined,
    ftpUser: undefined,
    ftpPort: undefined,
    ftpPassword: undefined,
    ftpPassive: undefined,
    ftpEncoding: undefined,
    ftpRemotePath: undefined,
    ftpLocalPath: undefined,
    rdpHost: undefined,
    rdpUser: undefined,
    rdpPort: undefined,
    rdpDomain: undefined,
    rdpPassword: undefined,
    rdpResolution: undefined,
    rdpDriveRedirect: undefined,
    sessionLogMode: values.sessionLogMode === 'inherit' ? undefined : values.sessionLogMode,
    expectRules: rules.length === 0 ? undefined : rules,
  };

  if (ssh) {
    const jump = jumpMembers(values);
    Object.assign(record, {
      sshHost: values.sshHost.trim(),
      sshUser: values.sshUser.trim(),
      sshPrivateKeyPath: values.sshPrivateKeyPath.trim(),
      sshPort: parseNumberField(values.sshPort, 22),
      sshFileProtocol: values.sshFileProtocol,
      sshAuthMethod: values.sshAuthMethod,
      ...jump,
      sshHostKeyFingerprint: trimmedOrAbsent(values.sshHostKeyFingerprint),
      sshJumpHostKeyFingerprint: jump.sshJumpHost === undefined ? undefined : trimmedOrAbsent(values.sshJumpHostKeyFingerprint),
      sshPortForwards: forwardsToSave(values.sshPortForwards),
      sshAgentForward: values.sshAgentForward,
    });
    delete record.sshPassword;
    delete record.sshPassphrase;
    secretMember(record, 'sshPassword', values, filled);
    secretMember(record, 'sshPassphrase', values, filled);
  }
  if (ftp) {
    Object.assign(record, {
      ftpHost: values.ftpHost.trim(),
      ftpUser: values.ftpUser.trim(),
      ftpPort: parseNumberField(values.ftpPort, kind === 'ftps' ? 990 : 21),
      ftpPassive: values.ftpPassive,
      ftpEncoding: values.ftpEncoding,
      ftpRemotePath: values.ftpRemotePath.trim() === '' ? '/' : values.ftpRemotePath.trim(),
      ftpLocalPath: trimmedOrAbsent(values.ftpLocalPath),
    });
    delete record.ftpPassword;
    secretMember(record, 'ftpPassword', values, filled);
  }
  if (rdp) {
    Object.assign(record, {
      rdpHost: values.rdpHost.trim(),
      rdpUser: values.rdpUser.trim(),
      rdpPort: parseNumberField(values.rdpPort, 3389),
      rdpDomain: trimmedOrAbsent(values.rdpDomain),
      rdpResolution: values.rdpResolution,
      rdpDriveRedirect: values.rdpDriveRedirect,
    });
    delete record.rdpPassword;
    secretMember(record, 'rdpPassword', values, filled);
  }
  return record;
}

const tabText = (value: unknown): string => (typeof value === 'string' ? value : '');
const tabPort = (value: unknown, fallback: number): number =>
  typeof value === 'number' && value !== 0 ? value : fallback;

function sshConnection(values: WorkingValues) {
  const jump = jumpMembers(values);
  return [
    values.sshHost.trim(),
    parseNumberField(values.sshPort, 22),
    values.sshUser.trim(),
    values.sshFileProtocol,
    values.sshAuthMethod,
    values.sshPassword,
    values.sshPrivateKeyPath.trim(),
    values.sshPassphrase,
    jump.sshJumpHost ?? '',
    jump.sshJumpPort,
    jump.sshJumpUser,
    values.sshAgentForward,
    JSON.stringify(forwardsToSave(values.sshPortForwards)),
  ];
}

function storedSshConnection(tab: TabConfig) {
  const jumpHost = tabText(tab.sshJumpHost).trim();
  const jumpUser = tabText(tab.sshJumpUser).trim();
  return [
    tabText(tab.sshHost).trim(),
    tabPort(tab.sshPort, 22),
    tabText(tab.sshUser).trim(),
    textOr(tab.sshFileProtocol, 'sftp'),
    textOr(tab.sshAuthMethod, 'password'),
    tabText(tab.sshPassword),
    tabText(tab.sshPrivateKeyPath).trim(),
    tabText(tab.sshPassphrase),
    jumpHost,
    jumpHost === '' ? undefined : tabPort(tab.sshJumpPort, 22),
    jumpHost === '' || jumpUser === '' ? undefined : jumpUser,
    tab.sshAgentForward === true,
    JSON.stringify(Array.isArray(tab.sshPortForwards) ? tab.sshPortForwards : []),
  ];
}

const rdpConnection = (values: WorkingValues) => [
  values.rdpHost.trim(),
  parseNumberField(values.rdpPort, 3389),
  values.rdpDomain.trim(),
  values.rdpUser.trim(),
  values.rdpPassword,
  values.rdpResolution,
  values.rdpDriveRedirect,
];

const storedRdpConnection = (tab: TabConfig) => [
  tabText(tab.rdpHost).trim(),
  tabPort(tab.rdpPort, 3389),
  tabText(tab.rdpDomain).trim(),
  tabText(tab.rdpUser).trim(),
  tabText(tab.rdpPassword),
  textOr(tab.rdpResolution, 'window'),
  textOr(tab.rdpDriveRedirect, 'downloads'),
];

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.every((value, index) => value === b[index]);

/** Whether the working values change how an ssh or rdp tab connects. */
export function connectionChanged(values: WorkingValues, tab: TabConfig): boolean {
  if (values.shellType !== tab.shellType) return true;
  if (values.shellType === 'ssh') return !sameList(sshConnection(values), storedSshConnection(tab));
  if (values.shellType === 'rdp') return !sameList(rdpConnection(values), storedRdpConnection(tab));
  return false;
}

export const RECONNECT_KINDS: readonly ShellType[] = ['ssh', 'rdp'];

/** Reconnect is offered for ssh and rdp when the connection changed or the tab is not connected. */
export function reconnectOffered(values: WorkingValues, tab: TabConfig, terminalState: string | undefined): boolean {
  if (!RECONNECT_KINDS.includes(values.shellType)) return false;
  return connectionChanged(values, tab) || (terminalState ?? 'idle') !== 'connected';
}
