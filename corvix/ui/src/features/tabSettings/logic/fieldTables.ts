import type { Translate } from '../../../i18n/translate';
import type { ShellType, TabGroup } from '../../../model/types';
import {
  FTP_ENCODINGS,
  isLocalKind,
  RDP_DRIVE_REDIRECTS,
  RDP_RESOLUTIONS,
  SESSION_LOG_MODES,
  SSH_AUTH_METHODS,
  SSH_FILE_PROTOCOLS,
  type WorkingValues,
} from './workingValues';

// The fields of the Tab Settings dialog, a table per protocol: which working
// value each control edits, its kind, its texts (catalogue keys) and when it shows.

type KeysHolding<T> = { [K in keyof WorkingValues]: WorkingValues[K] extends T ? K : never }[keyof WorkingValues];
type TextKey = KeysHolding<string>;

export interface Choice {
  value: string;
  label: string;
}

/** What fields depend on beyond the working values. */
export interface FieldContext {
  kind: ShellType;
  kindChoices: Choice[];
  groups: readonly TabGroup[];
  userAgent: string;
}

interface FieldBase {
  label: string;
  hint?: string;
  /** Shown only when this holds; always otherwise. */
  when?(values: WorkingValues, context: FieldContext): boolean;
}

interface InputField extends FieldBase {
  kind: 'text' | 'password' | 'number';
  key: TextKey;
  placeholder?: string;
  /** A literal placeholder, shown as it is. */
  example?: string;
  spellCheck?: false;
}
interface FolderField extends FieldBase {
  kind: 'folder';
  key: 'cwd' | 'ftpLocalPath';
  placeholder: string;
}
interface FileField extends FieldBase {
  kind: 'file';
  key: 'autoExecScript' | 'sshPrivateKeyPath';
  placeholder: string;
}
/** A path with a button that picks it in a file dialog. */
export type BrowseField = FolderField | FileField;
interface SelectField extends FieldBase {
  kind: 'select' | 'radio';
  key: TextKey;
  choices(t: Translate, context: FieldContext): Choice[];
  /** For a radio group: a hint under it while the given choice is picked. */
  choiceHints?: Record<string, string>;
}
interface CheckField extends FieldBase {
  kind: 'check';
  key: KeysHolding<boolean>;
  text: string;
}
export type FieldSpec = InputField | BrowseField | SelectField | CheckField;

export interface SectionTable {
  /** No title: the untitled block at the top. */
  title?: string;
  fields: readonly FieldSpec[];
  /** A closing hint under the fields. */
  note?: string;
}

const keyed = (values: readonly string[], keyOf: (value: string) => string) => (t: Translate) =>
  values.map((value) => ({ value, label: t(keyOf(value)) }));

const LOG_MODE_KEYS: Record<string, string> = {
  inherit: 'settings.sessionLogModeInherit',
  all: 'settings.sessionLogModeAll',
  commands: 'settings.sessionLogModeCommands',
  errors: 'settings.sessionLogModeErrors',
  off: 'settings.sessionLogModeOff',
};
const AUTH_KEYS: Record<string, string> = {
  password: 'settings.sshAuthPassword',
  key: 'settings.sshAuthKey',
  keyboard: 'settings.sshAuthKeyboard',
};
const DRIVE_KEYS: Record<string, string> = {
  downloads: 'settings.rdpDriveRedirectDownloads',
  all: 'settings.rdpDriveRedirectAll',
  off: 'settings.rdpDriveRedirectOff',
};
const RESOLUTION_LABELS: Record<string, string> = {
  '1280x720': '1280 × 720',
  '1920x1080': '1920 × 1080',
  '2560x1440': '2560 × 1440',
  '3840x2160': '3840 × 2160',
};

const authIs = (method: string) => (values: WorkingValues) => values.sshAuthMethod === method;

/** Every kind's first block: the tab itself. */
export const GENERAL_FIELDS: SectionTable = {
  fields: [
    { kind: 'text', key: 'name', label: 'settings.name', placeholder: 'settings.namePlaceholder' },
    { kind: 'select', key: 'shellType', label: 'settings.shellType', choices: (_t, { kindChoices }) => kindChoices },
    {
      kind: 'folder',
      key: 'cwd',
      label: 'settings.workingDir',
      placeholder: 'settings.workingDirPlaceholder',
      when: (_values, { kind }) => isLocalKind(kind),
    },
    {
      kind: 'file',
      key: 'autoExecScript',
      label: 'settings.autoExecScript',
      placeholder: 'settings.autoExecScriptPlaceholder',
      when: (_values, { kind }) => isLocalKind(kind),
    },
    {
      kind: 'text',
      key: 'wslDistro',
      label: 'settings.wslDistro',
      placeholder: 'settings.wslDistroPlaceholder',
      when: (_values, { kind }) => kind === 'wsl',
    },
    {
      kind: 'select',
      key: 'groupId',
      label: 'settings.group',
      choices: (t, { groups }) => [
        { value: '', label: t('settings.groupDefault') },
        ...groups.map((group) => ({ value: group.id, label: group.name })),
      ],
    },
    { kind: 'check', key: 'neverClose', label: 'settings.neverCloseLabel', text: 'settings.neverClose' },
    {
      kind: 'select',
      key: 'sessionLogMode',
      label: 'settings.sessionLogMode',
      choices: keyed(SESSION_LOG_MODES, (mode) => LOG_MODE_KEYS[mode]),
    },
  ],
};

const ftpFields = (kind: 'ftp' | 'ftps'): SectionTable => ({
  title: 'settings.sectionConnection',
  fields: [
    { kind: 'text', key: 'ftpHost', label: 'settings.ftpHost', placeholder: 'settings.ftpHostPlaceholder' },
    { kind: 'number', key: 'ftpPort', label: 'settings.ftpPort', example: kind === 'ftps' ? '990' : '21' },
    { kind: 'text', key: 'ftpUser', label: 'settings.ftpUser', placeholder: 'settings.ftpUserPlaceholder' },
    { kind: 'password', key: 'ftpPassword', label: 'settings.ftpPassword', placeholder: 'settings.ftpPasswordPlaceholder' },
    {
      kind: 'select',
      key: 'ftpEncoding',
      label: 'settings.ftpEncoding',
      choices: keyed(FTP_ENCODINGS, (encoding) => `settings.ftpEncodingOptions.${encoding}`),
    },
    { kind: 'check', key: 'ftpPassive', label: 'settings.ftpPassive', text: 'settings.ftpPassiveEnabled' },
    { kind: 'folder', key: 'ftpLocalPath', label: 'settings.ftpLocalPath', placeholder: 'settings.ftpLocalPathPlaceholder' },
    { kind: 'text', key: 'ftpRemotePath', label: 'settings.ftpRemotePath', example: '/' },
  ],
  note: kind === 'ftps' ? 'settings.ftpsHint' : 'settings.ftpHint',
});

const RDP_FIELDS: SectionTable = {
  title: 'settings.sectionConnection',
  fields: [
    { kind: 'text', key: 'rdpHost', label: 'settings.rdpHost', placeholder: 'settings.rdpHostPlaceholder' },
    { kind: 'number', key: 'rdpPort', label: 'settings.rdpPort', example: '3389' },
    { kind: 'text', key: 'rdpUser', label: 'settings.rdpUser', placeholder: 'settings.rdpUserPlaceholder' },
    { kind: 'password', key: 'rdpPassword', label: 'settings.rdpPassword', placeholder: 'settings.rdpPasswordPlaceholder' },
    { kind: 'text', key: 'rdpDomain', label: 'settings.rdpDomain', placeholder: 'settings.rdpDomainPlaceholder' },
    {
      kind: 'select',
      key: 'rdpResolution',
      label: 'settings.rdpResolution',
      choices: (t) =>
        RDP_RESOLUTIONS.map((value) => ({ value, label: RESOLUTION_LABELS[value] ?? t('settings.rdpResolutionWindow') })),
    },
    {
      kind: 'select',
      key: 'rdpDriveRedirect',
      label: 'settings.rdpDriveRedirect',
      hint: 'settings.rdpDriveRedirectHint',
      choices: keyed(RDP_DRIVE_REDIRECTS, (value) => DRIVE_KEYS[value]),
      when: (_values, { userAgent }) => userAgent.includes('Windows'),
    },
  ],
  note: 'settings.rdpHint',
};

const SSH_CONNECTION_FIELDS: SectionTable = {
  title: 'settings.sectionConnection',
  fields: [
    { kind: 'text', key: 'sshHost', label: 'settings.sshHost', placeholder: 'settings.sshHostPlaceholder' },
    { kind: 'number', key: 'sshPort', label: 'settings.sshPort', placeholder: 'settings.sshPortPlaceholder' },
    { kind: 'text', key: 'sshUser', label: 'settings.sshUser', placeholder: 'settings.sshUserPlaceholder' },
    {
      kind: 'radio',
      key: 'sshAuthMethod',
      label: 'settings.sshAuthMethod',
      choices: keyed(SSH_AUTH_METHODS, (method) => AUTH_KEYS[method]),
      choiceHints: { keyboard: 'settings.sshAuthKeyboardHint' },
    },
    {
      kind: 'password',
      key: 'sshPassword',
      label: 'settings.sshPassword',
      placeholder: 'settings.sshPasswordPlaceholder',
      when: authIs('password'),
    },
    {
      kind: 'file',
      key: 'sshPrivateKeyPath',
      label: 'settings.sshPrivateKeyPath',
      placeholder: 'settings.sshPrivateKeyPathPlaceholder',
      when: authIs('key'),
    },
    {
      kind: 'password',
      key: 'sshPassphrase',
      label: 'settings.sshPassphrase',
      placeholder: 'settings.sshPassphrasePlaceholder',
      when: authIs('key'),
    },
    {
      kind: 'select',
      key: 'sshFileProtocol',
      label: 'settings.sshFileProtocol',
      hint: 'settings.sshFileProtocolHint',
      choices: keyed(SSH_FILE_PROTOCOLS, (value) => (value === 'sftp' ? 'settings.sshFileProtocolSftp' : 'settings.sshFileProtocolScp')),
    },
    {
      kind: 'text',
      key: 'sshHostKeyFingerprint',
      label: 'settings.sshHostKeyFingerprint',
      hint: 'settings.sshHostKeyFingerprintHint',
      placeholder: 'settings.sshHostKeyFingerprintPlaceholder',
      spellCheck: false,
    },
    {
      kind: 'check',
      key: 'sshAgentForward',
      label: 'settings.sshAgentForward',
      hint: 'settings.sshAgentForwardHint',
      text: 'settings.sshAgentForward',
    },
  ],
};

const SSH_JUMP_FIELDS: SectionTable = {
  title: 'settings.sshJumpTitle',
  fields: [
    {
      kind: 'text',
      key: 'sshJumpHost',
      label: 'settings.sshJumpHost',
      hint: 'settings.sshJumpChainHint',
      placeholder: 'settings.sshJumpHostPlaceholder',
    },
    { kind: 'number', key: 'sshJumpPort', label: 'settings.sshJumpPort', example: '22' },
    { kind: 'text', key: 'sshJumpUser', label: 'settings.sshJumpUser', placeholder: 'settings.sshUserPlaceholder' },
    {
      kind: 'text',
      key: 'sshJumpHostKeyFingerprint',
      label: 'settings.sshJumpHostKeyFingerprint',
      placeholder: 'settings.sshHostKeyFingerprintPlaceholder',
      spellCheck: false,
    },
  ],
};

/** The connection sections of a kind, after the general block. */
export function protocolSections(kind: ShellType): readonly SectionTable[] {
  if (kind === 'ftp' || kind === 'ftps') return [ftpFields(kind)];
  if (kind === 'rdp') return [RDP_FIELDS];
  if (kind === 'ssh') return [SSH_CONNECTION_FIELDS, SSH_JUMP_FIELDS];
  return [];
}
