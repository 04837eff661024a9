// Records shared with the native side, in the shapes the front end sends and reads.

export type ShellType =
  | 'cmd'
  | 'powershell'
  | 'wsl'
  | 'zsh'
  | 'bash'
  | 'ssh'
  | 'ftp'
  | 'ftps'
  | 'rdp'
  | 'desk';

export type SplitOrientation = 'horizontal' | 'vertical';

export interface SplitPaneLayout {
  orientation: SplitOrientation;
  panes: string[];
  activePaneId: string;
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

/** One tab: the connection record plus members of the front end's own. */
export interface TabConfig {
  id: string;
  name: string;
  shellType?: ShellType;
  cwd?: string;
  neverClose?: boolean;
  groupId?: string;
  autoExecScript?: string;
  wslDistro?: string;
  /** Auto-response rules; kept by the front end only, not in the state file. */
  expectRules?: ExpectRule[];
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
  [frontEndMember: string]: unknown;
}

export const SECRET_FIELDS = [
  'sshPassword',
  'sshPassphrase',
  'ftpPassword',
  'rdpPassword',
  'deskToken',
] as const;
export type SecretField = (typeof SECRET_FIELDS)[number];

export interface TabGroup {
  id: string;
  name: string;
  collapsed: boolean;
}

export type Theme = 'light' | 'dark' | 'ocean' | 'forest' | 'neon' | 'slate';

/** A terminal's connection, as the panes and the tab bar show it. */
export type TerminalState = 'idle' | 'connecting' | 'connected' | 'disconnected';

export interface CmdAlias {
  id: string;
  name: string;
  command: string;
  enabled: boolean;
  description?: string;
}

export interface CmdAliasSettings {
  enabled: boolean;
  aliases: CmdAlias[];
}

export type SessionLogMode = 'inherit' | 'off' | 'all' | 'commands' | 'errors';

export interface SessionLogSettings {
  enabled: boolean;
  dir: string;
  mode: SessionLogMode;
  maxFileMb: number;
  redact: boolean;
}

export interface SessionRecSettings {
  enabled: boolean;
  auto: boolean;
  dir: string;
  maxFileMb: number;
}

export interface ExpectRule {
  id: string;
  pattern: string;
  response: string;
  mode: string;
  ignoreCase: boolean;
  sendEnter: boolean;
  once: boolean;
  enabled: boolean;
  timeoutMs: number;
}

/** The persisted workspace, members in the order store_set sends them. */
export interface WorkspaceRecord {
  tabs: TabConfig[];
  closedTabs: TabConfig[];
  groups: TabGroup[];
  defaultGroupCollapsed: boolean;
  activeTabId: string | null;
  language: string;
  theme: Theme;
  cmdAliasSettings: CmdAliasSettings;
  connectedSessions: string[];
  sessionLog: SessionLogSettings;
  recording: SessionRecSettings;
}
