// Records shared with the native side, in the shapes the front end sends and reads.

import type * as Contract from '../api/commandContract';

export type { CmdAlias, CmdAliasSettings, SessionRecSettings, SplitPaneLayout, SshPortForward, TabGroup } from '../api/commandContract';

export type ShellType = NonNullable<Contract.TabConfig['shellType']>;

export type SplitOrientation = Contract.SplitPaneLayout['orientation'];

/** Members a tab the front end makes may not have yet; the native side fills them in. */
type FilledIn = 'shellType' | 'cwd' | 'neverClose';

/** One tab: the connection record plus members of the front end's own. */
export interface TabConfig extends Omit<Contract.TabConfig, FilledIn>, Partial<Pick<Contract.TabConfig, FilledIn>> {
  /** Auto-response rules; kept by the front end only, not in the state file. */
  expectRules?: ExpectRule[];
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

export type Theme = Contract.AppState['theme'];

/** A terminal's connection, as the panes and the tab bar show it. */
export type TerminalState = 'idle' | 'connecting' | 'connected' | 'disconnected';

export type SessionLogMode = 'inherit' | 'off' | 'all' | 'commands' | 'errors';

/** The native record, its mode one the front end knows. */
export interface SessionLogSettings extends Omit<Contract.SessionLogSettings, 'mode'> {
  mode: SessionLogMode;
}

/** An auto-response rule with every member set, as the front end keeps it. */
export type ExpectRule = Required<Contract.ExpectRuleInput>;

/** The persisted workspace, members in the order store_set sends them. */
export interface WorkspaceRecord {
  tabs: TabConfig[];
  closedTabs: TabConfig[];
  groups: Contract.TabGroup[];
  defaultGroupCollapsed: boolean;
  activeTabId: string | null;
  language: string;
  theme: Theme;
  cmdAliasSettings: Contract.CmdAliasSettings;
  connectedSessions: string[];
  sessionLog: SessionLogSettings;
  recording: Contract.SessionRecSettings;
}
