import type { CorvixApi } from '../../../api';
import type { CommandResults, SshConfigHost } from '../../../api/commandContract';
import type { TabConfig } from '../../../model/types';

/** One saved SSH host. */
export interface HostLibraryEntry {
  id: string;
  name: string;
  host: string;
  port: number;
  user: string;
  authMethod: string;
  password?: string;
  privateKeyPath?: string;
  passphrase?: string;
  group: string;
  tags: string[];
  jumpHost?: string;
  jumpPort?: number;
  jumpUser?: string;
  agentForward?: boolean;
  favorite?: boolean;
  createdAt: number;
  updatedAt: number;
  lastConnectedAt?: number;
  [member: string]: unknown;
}

/** One Host entry of ~/.ssh/config as ssh_config_hosts gives it. */
export type { SshConfigHost };

export const STORAGE_KEY = 'zembrik.hostLibrary.v1';
export const LIBRARY_LIMIT = 500;
export const SECRETS = ['password', 'passphrase'] as const;
type Secret = (typeof SECRETS)[number];
type SecretValues = Record<Secret, string>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const portOf = (value: unknown): number => (typeof value === 'number' && value > 0 ? value : 22);

/** The entry with its name, texts, port and tags in their normal form; other members kept. */
export function normalizeEntry(raw: Record<string, unknown>): HostLibraryEntry {
  const host = textOf(raw.host).trim();
  const name = textOf(raw.name).trim() || host || 'unnamed';
  const tags = Array.isArray(raw.tags) ? raw.tags.filter((tag): tag is string => typeof tag === 'string' && tag !== '') : [];
  return {
    ...raw,
    name,
    host,
    user: textOf(raw.user).trim(),
    group: textOf(raw.group).trim(),
    port: portOf(raw.port),
    tags,
  } as HostLibraryEntry;
}

export function duplicateKey(entry: { user?: unknown; host?: unknown; port?: unknown }): string {
  return `${textOf(entry.user).trim()}@${textOf(entry.host).trim()}:${portOf(entry.port)}`.toLowerCase();
}

export function newEntryId(now: number, random: () => number = Math.random): string {
  const suffix = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join('');
  return `host-${now.toString(36)}-${suffix}`;
}

/** The stored entries as read: nothing usable gives an empty library. */
export function readStoredEntries(storage: Storage | null): HostLibraryEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage?.getItem(STORAGE_KEY) ?? 'null');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter((item): item is Record<string, unknown> => isObject(item) && typeof item.id === 'string' && typeof item.host === 'string')
    .map(normalizeEntry);
}

const withoutSecrets = (entry: HostLibraryEntry) => {
  const { password: _password, passphrase: _passphrase, ...rest } = entry;
  return rest;
};

const secretsOf = (entry: Partial<HostLibraryEntry>): SecretValues => ({
  password: textOf(entry.password),
  passphrase: textOf(entry.passphrase),
});

export function searchEntries(entries: readonly HostLibraryEntry[], query: string): HostLibraryEntry[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...entries];
  return entries.filter((entry) =>
    [entry.name, entry.host, entry.user, entry.group, entry.tags.join(' ')].some((field) => field.toLowerCase().includes(wanted)),
  );
}

export function groupNames(entries: readonly HostLibraryEntry[]): string[] {
  return [...new Set(entries.map((entry) => entry.group).filter((group) => group !== ''))].sort((a, b) => a.localeCompare(b));
}

/** The tab members an opened entry sets on a new ssh tab. */
export function tabFieldsOf(entry: HostLibraryEntry): Partial<TabConfig> {
  const key = entry.authMethod === 'key';
  return {
    name: entry.name,
    sshHost: entry.host,
    sshPort: entry.port,
    sshUser: entry.user,
    sshAuthMethod: entry.authMethod,
    sshPassword: entry.authMethod === 'password' ? textOf(entry.password) : '',
    sshPrivateKeyPath: key ? textOf(entry.privateKeyPath) : '',
    sshPassphrase: key ? textOf(entry.passphrase) : '',
    sshJumpHost: textOf(entry.jumpHost),
    sshJumpPort: typeof entry.jumpPort === 'number' && entry.jumpPort !== 0 ? entry.jumpPort : undefined,
    sshJumpUser: textOf(entry.jumpUser),
    sshAgentForward: entry.agentForward === true,
  };
}

/** Splits tags at ASCII or full-width commas and white space. */
export function parseTags(texts: readonly string[]): string[] {
  return texts.flatMap((text) => text.split(/[,，\s]+/)).map((tag) => tag.trim()).filter((tag) => tag !== '');
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** Local time as "YYYY-MM-DD HH:mm"; null for a missing or invalid time. */
export function formatOpenedAt(time: unknown): string | null {
  if (typeof time !== 'number') return null;
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return null;
  return `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())} ${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

export type EntryFields = Partial<Omit<HostLibraryEntry, 'id'>>;

/** The entry made from an open ssh tab; null for a tab that is not one with a host. */
export function entryFieldsOfTab(tab: TabConfig): EntryFields | null {
  if (tab.shellType !== 'ssh' || !tab.sshHost) return null;
  return {
    name: tab.name,
    host: tab.sshHost,
    port: tab.sshPort || 22,
    user: tab.sshUser ?? '',
    authMethod: tab.sshAuthMethod || 'password',
    password: tab.sshPassword,
    privateKeyPath: tab.sshPrivateKeyPath,
    passphrase: tab.sshPassphrase,
    jumpHost: tab.sshJumpHost,
    jumpPort: tab.sshJumpPort,
    jumpUser: tab.sshJumpUser,
    agentForward: tab.sshAgentForward ?? false,
  };
}

/** The entry made from one ~/.ssh/config host; null for one without a usable address. */
export function entryFieldsOfConfigHost(host: Partial<SshConfigHost>): EntryFields | null {
  const address = (textOf(host.host_name) || textOf(host.host)).trim();
  if (address === '' || address.includes('*') || address.includes('?')) return null;
  const identity = textOf(host.identity_file).trim();
  return {
    name: textOf(host.host) || address,
    host: address,
    port: typeof host.port === 'number' && host.port > 0 ? host.port : 22,
    user: textOf(host.user).trim(),
    authMethod: identity === '' ? 'password' : 'key',
    privateKeyPath: identity,
    jumpHost: textOf(host.proxy_jump).trim(),
  };
}

/** The native commands that keep the entries' secrets. */
export type HostSecretsApi = Pick<CorvixApi, 'hostLibrarySecretSet' | 'hostLibrarySecretGet' | 'hostLibrarySecretDelete'>;

export interface ImportResult {
  added: number;
  skipped: number;
}

export interface HostLibraryDependencies {
  storage: Storage | null;
  secrets: HostSecretsApi;
  now?: () => number;
  random?: () => number;
}

const logSecretFailure = (error: unknown) => console.error('[hostLibrary] credential store failed:', error);

/**
 * The host library over the page's local storage, its secrets in the
 * credential store: the storage item never holds a password or passphrase.
 */
export function createHostLibrary({ storage, secrets, now = Date.now, random = Math.random }: HostLibraryDependencies) {
  /** The secrets of each entry as the page holds them. */
  const held = new Map<string, SecretValues>();
  /** What the credential store holds for each entry, as far as known. */
  const stored = new Map<string, Partial<SecretValues>>();

  const withSecrets = (entry: HostLibraryEntry): HostLibraryEntry => {
    // A list written before secrets moved out still carries them: those win until saved.
    if (entry.password !== undefined || entry.passphrase !== undefined) return entry;
    const values = held.get(entry.id);
    return values ? { ...entry, ...values } : entry;
  };

  /** The stored list with the secrets the page holds. */
  const entries = (): HostLibraryEntry[] => readStoredEntries(storage).map(withSecrets);

  const syncSecrets = async (kept: readonly HostLibraryEntry[], dropped: readonly string[]) => {
    const calls: Promise<CommandResults['host_library_secret_delete'] | void>[] = [];
    for (const entry of kept) {
      // Secrets the page never read nor was given stay as the credential store holds them.
      if (!stored.has(entry.id) && entry.password === undefined && entry.passphrase === undefined) continue;
      const values = secretsOf(entry);
      held.set(entry.id, values);
      const known = stored.get(entry.id) ?? {};
      stored.set(entry.id, known);
      for (const secret of SECRETS) {
        if (known[secret] === values[secret]) continue;
        calls.push(
          secrets.hostLibrarySecretSet(entry.id, secret, values[secret]).then(() => {
            known[secret] = values[secret];
          }, logSecretFailure),
        );
      }
    }
    for (const id of dropped) {
      held.delete(id);
      stored.delete(id);
      calls.push(secrets.hostLibrarySecretDelete(id).catch(logSecretFailure));
    }
    await Promise.all(calls);
  };

  /** Writes the first entries up to the cap; the secrets go to the credential store. */
  const save = async (list: readonly HostLibraryEntry[]) => {
    const kept = list.slice(0, LIBRARY_LIMIT);
    const keptIds = new Set(kept.map((entry) => entry.id));
    const before = readStoredEntries(storage).map((entry) => entry.id);
    const dropped = [...new Set([...before, ...stored.keys()])].filter((id) => !keptIds.has(id));
    try {
      storage?.setItem(STORAGE_KEY, JSON.stringify(kept.map(withoutSecrets)));
    } catch {
      // A storage that refuses the write keeps the previous list.
    }
    await syncSecrets(kept, dropped);
  };

  const created = (fields: EntryFields): HostLibraryEntry => {
    const time = now();
    const entry = normalizeEntry({ ...fields, id: newEntryId(time, random), createdAt: time, updatedAt: time });
    stored.set(entry.id, { password: '', passphrase: '' });
    return entry;
  };

  const importEntries = async (candidates: readonly (EntryFields | null)[]): Promise<ImportResult> => {
    const current = entries();
    const keys = new Set(current.map(duplicateKey));
    const added: HostLibraryEntry[] = [];
    let skipped = 0;
    for (const fields of candidates) {
      if (fields === null) {
        skipped += 1;
        continue;
      }
      const key = duplicateKey(fields);
      if (keys.has(key)) {
        skipped += 1;
        continue;
      }
      keys.add(key);
      added.push(created(fields));
    }
    if (added.length > 0) await save([...added, ...current]);
    return { added: added.length, skipped };
  };

  return {
    entries,

    /** Reads the list and fills in each entry's secrets from the credential store. */
    async load(): Promise<HostLibraryEntry[]> {
      const list = readStoredEntries(storage);
      await Promise.all(
        list.map(async (entry) => {
          if (entry.password !== undefined || entry.passphrase !== undefined || held.has(entry.id)) return;
          const values: SecretValues = { password: '', passphrase: '' };
          const known: Partial<SecretValues> = {};
          for (const secret of SECRETS) {
            try {
              values[secret] = textOf(await secrets.hostLibrarySecretGet(entry.id, secret));
            } catch (error) {
              // Unreadable: shown empty, and not overwritten unless the user sets a new one.
              logSecretFailure(error);
            }
            known[secret] = values[secret];
          }
          held.set(entry.id, values);
          stored.set(entry.id, known);
        }),
      );
      return entries();
    },

    save,

    async add(fields: EntryFields): Promise<HostLibraryEntry> {
      const entry = created(fields);
      await save([entry, ...entries()]);
      return entry;
    },

    async update(id: string, fields: EntryFields): Promise<void> {
      const list = entries();
      const index = list.findIndex((entry) => entry.id === id);
      if (index < 0) return;
      list[index] = normalizeEntry({ ...list[index], ...fields, id, updatedAt: now() });
      await save(list);
    },

    async remove(ids: readonly string[]): Promise<void> {
      const gone = new Set(ids);
      await save(entries().filter((entry) => !gone.has(entry.id)));
    },

    async markOpened(id: string): Promise<void> {
      const list = entries();
      const entry = list.find((candidate) => candidate.id === id);
      if (!entry) return;
      await save([{ ...entry, lastConnectedAt: now() }, ...list.filter((candidate) => candidate !== entry)]);
    },

    importFromTabs(tabs: readonly TabConfig[]): Promise<ImportResult> {
      // Tabs that are not ssh tabs with a host are passed over without being counted.
      return importEntries(tabs.map(entryFieldsOfTab).filter((fields) => fields !== null));
    },

    importFromSshConfig(hosts: unknown): Promise<ImportResult> {
      const list = Array.isArray(hosts) ? (hosts as Partial<SshConfigHost>[]) : [];
      return importEntries(list.map((host) => (isObject(host) ? entryFieldsOfConfigHost(host) : null)));
    },
  };
}

export type HostLibrary = ReturnType<typeof createHostLibrary>;
