import type { TabConfig } from '../../../model/types';
import type { SshConfigHost } from './hostLibrary';
import type { OpeningWorkspace } from './openEntries';

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

export const isWildcard = (host: Partial<SshConfigHost>) => /[*?]/.test(textOf(host.host));

export const effectiveHost = (host: Partial<SshConfigHost>) => textOf(host.host_name).trim() || textOf(host.host).trim();

const identityOf = (host: Partial<SshConfigHost>) => textOf(host.identity_file).trim();

/** The list as the dialog keeps it: anything that is not a list is an empty one. */
export function readConfigHosts(value: unknown): Partial<SshConfigHost>[] {
  return Array.isArray(value) ? value.filter((item) => typeof item === 'object' && item !== null) : [];
}

/** The members a new ssh tab gets from one host entry. */
export function tabFieldsOfConfigHost(host: Partial<SshConfigHost>): Partial<TabConfig> {
  const identity = identityOf(host);
  return {
    name: textOf(host.host),
    sshHost: effectiveHost(host),
    sshPort: typeof host.port === 'number' && host.port > 0 ? host.port : 22,
    sshUser: textOf(host.user).trim(),
    sshAuthMethod: identity === '' ? 'password' : 'key',
    sshPrivateKeyPath: identity,
    sshJumpHost: textOf(host.proxy_jump).trim(),
  };
}

/** "user@host" (or the host alone) and ":port" unless it is absent, 0 or 22. */
export function detailText(host: Partial<SshConfigHost>): string {
  const user = textOf(host.user);
  const port = typeof host.port === 'number' && host.port !== 0 && host.port !== 22 ? `:${host.port}` : '';
  return `${user === '' ? '' : `${user}@`}${effectiveHost(host)}${port}`;
}

export const PATH_LIMIT = 42;

/** The path trimmed, or "..." and its last 39 characters when longer than 42. */
export function shortPath(path: string): string {
  const trimmed = path.trim();
  return trimmed.length <= PATH_LIMIT ? trimmed : `...${trimmed.slice(-(PATH_LIMIT - 3))}`;
}

/** Ticked at first: every entry that is not a wildcard. */
export const initialTicks = (hosts: readonly Partial<SshConfigHost>[]) =>
  new Set(hosts.flatMap((host, index) => (isWildcard(host) ? [] : [index])));

/** Creates one ssh tab per ticked entry, in list order, and saves the workspace. */
export async function importConfigHosts(
  workspace: Pick<OpeningWorkspace, 'addTab' | 'updateTab' | 'persistNow'>,
  hosts: readonly Partial<SshConfigHost>[],
  ticked: ReadonlySet<number>,
): Promise<number> {
  const chosen = hosts.filter((_, index) => ticked.has(index));
  for (const host of chosen) {
    const tab = workspace.addTab('ssh');
    workspace.updateTab(tab.id, tabFieldsOfConfigHost(host));
  }
  await workspace.persistNow();
  return chosen.length;
}
