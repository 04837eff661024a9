// Host-key rejections from an SSH connect and what trusting the key writes
// into the tab: the target's fingerprint, or one jump hop's own position of the
// comma-separated list (a single value still serves every hop).
import type { TabConfig } from '../../../model/types';

export interface HostKeyError {
  /** The fingerprint the server presented. */
  fingerprint: string;
  /** The key contradicts a saved fingerprint or a known_hosts entry. */
  changed: boolean;
  /** What a changed key contradicts, when the connect knows it. */
  expected: string | null;
  /** The fingerprint belongs to a jump host. */
  jumpHost: boolean;
  /** The jump hop's number (from 1) when the label names it. */
  hop: number | null;
}

const REJECTION = /^SSH_HOST_KEY_(UNTRUSTED|CHANGED):(SHA256:[^:]+):(.+)$/s;
const EXPECTED_TAIL = /:(SHA256:[^:]+)$/i;
const HOP = /^jump host #(\d+)\b/;

/**
 * Reads "SSH_HOST_KEY_UNTRUSTED:SHA256:…:label" or
 * "SSH_HOST_KEY_CHANGED:SHA256:…:label[:SHA256:expected]"; null for any other message.
 */
export function hostKeyError(message: string): HostKeyError | null {
  const match = REJECTION.exec(message);
  if (!match) return null;
  const changed = match[1] === 'CHANGED';
  let label = match[3];
  let expected: string | null = null;
  const tail = changed ? EXPECTED_TAIL.exec(label) : null;
  if (tail && tail.index > 0) {
    expected = tail[1];
    label = label.slice(0, tail.index);
  }
  label = label.trimStart();
  const hop = HOP.exec(label);
  return {
    fingerprint: match[2],
    changed,
    expected,
    jumpHost: label.startsWith('jump host'),
    hop: hop ? Number(hop[1]) : null,
  };
}

/** The number of jump hops the tab's chain holds. */
export function jumpHopCount(jumpHosts: string | undefined): number {
  return (jumpHosts ?? '').split(',').filter((piece) => piece.trim() !== '').length;
}

/** The fingerprint field that trusting the rejected key changes, with its new value. */
export function trustedKeyPatch(
  tab: Pick<TabConfig, 'sshJumpHost' | 'sshJumpHostKeyFingerprint'>,
  error: HostKeyError,
): Pick<TabConfig, 'sshHostKeyFingerprint'> | Pick<TabConfig, 'sshJumpHostKeyFingerprint'> {
  if (!error.jumpHost) return { sshHostKeyFingerprint: error.fingerprint };
  const hops = jumpHopCount(tab.sshJumpHost);
  if (error.hop === null || hops <= 1) return { sshJumpHostKeyFingerprint: error.fingerprint };
  const saved = tab.sshJumpHostKeyFingerprint ?? '';
  const pieces = saved.split(',').map((piece) => piece.trim());
  const list = pieces.length === 1 ? Array<string>(hops).fill(pieces[0]) : pieces;
  while (list.length < Math.max(hops, error.hop)) list.push('');
  list[error.hop - 1] = error.fingerprint;
  return { sshJumpHostKeyFingerprint: list.join(',') };
}

const HOP_ADDRESS = /^jump host #\d+ \((.+)\)$/;

/**
 * Where the rejected key came from, as "host:port": a numbered hop's address
 * from its label, the target's from the tab; null when the label names none.
 */
export function rejectedAddress(tab: Pick<TabConfig, 'sshHost' | 'sshPort'>, message: string): string | null {
  const match = REJECTION.exec(message);
  if (!match) return null;
  const label = match[3].replace(EXPECTED_TAIL, '').trim();
  if (label.startsWith('jump host')) return HOP_ADDRESS.exec(label)?.[1] ?? null;
  const host = (tab.sshHost ?? '').trim();
  if (host === '') return null;
  return `${host.includes(':') ? `[${host}]` : host}:${tab.sshPort || 22}`;
}
