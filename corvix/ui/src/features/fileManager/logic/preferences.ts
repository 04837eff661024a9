// The file manager's settings in browser storage, shared by all panes.

export const PREFERENCES_CHANGED = 'zembrik:preferences-changed';
export const SHOW_HIDDEN_KEY = 'zembrik.sftp.showHidden';
export const RECENT_REMOTE_KEY = 'zembrik.sftp.recentRemotePaths';
export const EDITOR_PATH_KEY = 'zembrik.sftp.editorPath';
export const SPEED_LIMIT_KEY = 'zembrik.sftp.speedLimitBps';
export const MAX_SPEED_LIMIT = 209_715_200;
const MAX_RECENT = 10;

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;
type Notify = () => void;

export const readShowHidden = (storage: Storage) => storage.getItem(SHOW_HIDDEN_KEY) === '1';

export function writeShowHidden(storage: Storage, on: boolean, notify: Notify): void {
  if (on) storage.setItem(SHOW_HIDDEN_KEY, '1');
  else storage.removeItem(SHOW_HIDDEN_KEY);
  notify();
}

export function readRecentRemotePaths(storage: Storage): string[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(RECENT_REMOTE_KEY) ?? '[]');
    if (!Array.isArray(value)) return [];
    return value.filter((item): item is string => typeof item === 'string' && item.trim() !== '').slice(0, MAX_RECENT);
  } catch {
    return [];
  }
}

/** Puts the trimmed path first, without duplicates, at most ten; answers the new list. */
export function rememberRemotePath(storage: Storage, path: string): string[] {
  const trimmed = path.trim();
  const list = readRecentRemotePaths(storage);
  if (trimmed === '') return list;
  const next = [trimmed, ...list.filter((item) => item !== trimmed)].slice(0, MAX_RECENT);
  storage.setItem(RECENT_REMOTE_KEY, JSON.stringify(next));
  return next;
}

export const readEditorPath = (storage: Storage) => (storage.getItem(EDITOR_PATH_KEY) ?? '').trim();

export function writeEditorPath(storage: Storage, path: string, notify: Notify): void {
  const trimmed = path.trim();
  if (trimmed === '') storage.removeItem(EDITOR_PATH_KEY);
  else storage.setItem(EDITOR_PATH_KEY, trimmed);
  notify();
}

/** Whole bytes per second, rounded and kept within 0..200 MiB/s; anything else reads as 0. */
export function clampSpeedLimit(value: unknown): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(number)) return 0;
  return Math.min(MAX_SPEED_LIMIT, Math.max(0, Math.round(number)));
}

export const readSpeedLimit = (storage: Storage) => clampSpeedLimit(storage.getItem(SPEED_LIMIT_KEY));

export function writeSpeedLimit(storage: Storage, bytesPerSecond: number, notify: Notify): void {
  if (bytesPerSecond === 0) storage.removeItem(SPEED_LIMIT_KEY);
  else storage.setItem(SPEED_LIMIT_KEY, String(bytesPerSecond));
  notify();
}

/** Speed labels: MiB from 1 MiB/s (one decimal below 10, trailing zeros dropped), else rounded KiB. */
export function speedLabel(bytesPerSecond: number): string {
  const mib = bytesPerSecond / 1_048_576;
  if (mib >= 1) return `${mib < 10 ? Number(mib.toFixed(1)) : Math.round(mib)} MB/s`;
  return `${Math.round(bytesPerSecond / 1024)} KB/s`;
}
