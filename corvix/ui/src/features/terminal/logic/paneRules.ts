// Small decisions of the terminal pane: reconnection delays, the launch
// overlay's mode and target, and the stored terminal preferences.
import type { TabConfig, TerminalState } from '../../../model/types';

export const MAX_AUTO_RECONNECTS = 5;

/** Delay before automatic reconnection attempt n (1-based). */
export function reconnectDelayMs(attempt: number): number {
  return Math.min(30000, 1500 * 2 ** (attempt - 1));
}

export type LaunchMode = 'hidden' | 'connecting' | 'standby' | 'reconnect';

export function launchMode(hasWidget: boolean, ssh: boolean, state: TerminalState): LaunchMode {
  if (ssh && state === 'connecting') return 'connecting';
  if (state === 'connected') return 'hidden';
  if (!hasWidget && (state === 'idle' || state === 'disconnected')) return 'standby';
  if (hasWidget && state === 'disconnected') return 'reconnect';
  return 'hidden';
}

/** The overlay's target line; null means the noTarget text. */
export function launchTarget(tab: TabConfig): string | null {
  if (tab.shellType === 'ssh') {
    const user = (tab.sshUser ?? '').trim();
    const host = (tab.sshHost ?? '').trim();
    if (user && host) return `${user}@${host}`;
    return user || host || null;
  }
  return tab.name || (tab.shellType ?? '').toUpperCase();
}

export interface TerminalPreferences {
  fontSize: number;
  fontFamily: string;
  lineHeight: number;
  cursorStyle: 'block' | 'underline' | 'bar';
  cursorBlink: boolean;
  scrollback: number;
  backgroundOpacity: number;
  backgroundImage: string;
  colorScheme: string;
}

export const DEFAULT_FONT_FAMILY = 'Consolas, "Cascadia Code", "Fira Code", "JetBrains Mono", monospace';
export const PREFERENCES_EVENT = 'zembrik:preferences-changed';
export const FONT_SIZE_KEY = 'zembrik.terminal.fontSize';

function numberIn(raw: string | null, fallback: number, min: number, max: number, integer: boolean): number {
  if (raw === null || raw.trim() === '') return fallback;
  let value = Number(raw);
  if (!Number.isFinite(value)) return fallback;
  if (integer) value = Math.round(value);
  return Math.min(max, Math.max(min, value));
}

export function readTerminalPreferences(storage: Pick<Storage, 'getItem'> | null): TerminalPreferences {
  const get = (key: string): string | null => {
    try {
      return storage?.getItem(`zembrik.terminal.${key}`) ?? null;
    } catch {
      return null;
    }
  };
  const cursor = get('cursorStyle');
  return {
    fontSize: numberIn(get('fontSize'), 14, 10, 24, true),
    fontFamily: get('fontFamily')?.trim() || DEFAULT_FONT_FAMILY,
    lineHeight: numberIn(get('lineHeight'), 1, 1, 2, false),
    cursorStyle: cursor === 'block' || cursor === 'underline' || cursor === 'bar' ? cursor : 'bar',
    cursorBlink: get('cursorBlink') !== '0',
    scrollback: numberIn(get('scrollback'), 10000, 1000, 100000, true),
    backgroundOpacity: numberIn(get('backgroundOpacity'), 1, 0.4, 1, false),
    backgroundImage: get('backgroundImage') ?? '',
    colorScheme: get('colorScheme') ?? '',
  };
}

/** A #rrggbb background as rgba with the opacity, when the opacity is below 1. */
export function backgroundWithOpacity(color: string, opacity: number): string {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (opacity >= 1 || !match) return color;
  const [r, g, b] = match.slice(1).map((hex) => parseInt(hex, 16));
  return `rgba(${r}, ${g}, ${b}, ${opacity})`;
}
