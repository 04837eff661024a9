import type { SshPortForward } from '../../../model/types';
import { parseOptionalNumberField } from './numberField';

export const FORWARD_TYPES = ['local', 'remote', 'dynamic'] as const;

export function newForwardRow(now = Date.now()): SshPortForward {
  return {
    id: `forward-${now}`,
    type: 'local',
    localHost: '127.0.0.1',
    localPort: 8080,
    remoteHost: '127.0.0.1',
    remotePort: 80,
    enabled: true,
  };
}

/** A typed port: no number, or 0, leaves the port absent. */
export function forwardPort(text: string): number | undefined {
  return parseOptionalNumberField(text);
}

/** Placeholder keys of a row's fields, named by its type. */
export function forwardPlaceholders(type: string) {
  const remote = type === 'remote';
  return {
    localPort: remote ? 'settings.sshForwardTargetPort' : 'settings.sshForwardLocalPort',
    remoteHost: remote ? 'settings.sshForwardBindHost' : 'settings.sshForwardRemoteHost',
    remotePort: remote ? 'settings.sshForwardBindPort' : 'settings.sshForwardRemotePort',
    showsRemote: type !== 'dynamic',
  };
}

/** Replaces one row of a list, keeping the others. */
export function replaceRow<T extends { id: string }>(rows: readonly T[], id: string, changes: Partial<T>): T[] {
  return rows.map((row) => (row.id === id ? { ...row, ...changes } : row));
}

export function withoutRow<T extends { id: string }>(rows: readonly T[], id: string): T[] {
  return rows.filter((row) => row.id !== id);
}
