// The terminal look as stored in the page's local storage, and the clamps the
// settings dialog applies before storing.

export const PREFERENCES_CHANGED = 'zembrik:preferences-changed';

export const PREF = {
  fontSize: 'zembrik.terminal.fontSize',
  fontFamily: 'zembrik.terminal.fontFamily',
  lineHeight: 'zembrik.terminal.lineHeight',
  cursorStyle: 'zembrik.terminal.cursorStyle',
  cursorBlink: 'zembrik.terminal.cursorBlink',
  scrollback: 'zembrik.terminal.scrollback',
  backgroundOpacity: 'zembrik.terminal.backgroundOpacity',
  backgroundImage: 'zembrik.terminal.backgroundImage',
  editorPath: 'zembrik.sftp.editorPath',
  snippets: 'zembrik.terminal.snippets',
  deskDiag: 'zembrik.deskDiag',
} as const;

export const DEFAULT_FONT_SIZE = 14;
export const DEFAULT_SCROLLBACK = 10_000;
export const DEFAULT_FONT_STACK = "'JetBrains Mono', 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
export type CursorStyle = 'block' | 'underline' | 'bar';

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
/** An empty or zero field counts as the fallback. */
const numberOr = (value: number | string, fallback: number) => {
  const n = typeof value === 'number' ? value : Number(value);
  return !Number.isFinite(n) || n === 0 ? fallback : n;
};

/** What to store for a key: a text, or null to remove the key. */
export type StoredValue = string | null;

export const storedFontSize = (value: number | string): StoredValue =>
  String(clamp(Math.round(numberOr(value, DEFAULT_FONT_SIZE)), 10, 24));

export const storedFontFamily = (value: string): StoredValue => {
  const family = value.trim();
  return family === '' || family === DEFAULT_FONT_STACK ? null : family;
};

export const storedLineHeight = (value: number | string): StoredValue => {
  const height = Math.round(clamp(numberOr(value, 1), 1, 2) * 10) / 10;
  return height === 1 ? null : String(height);
};

export const storedCursorStyle = (style: CursorStyle): StoredValue => (style === 'bar' ? null : style);
export const storedCursorBlink = (on: boolean): StoredValue => (on ? null : '0');

export const storedScrollback = (value: number | string): StoredValue => {
  const lines = clamp(Math.round(numberOr(value, DEFAULT_SCROLLBACK)), 1000, 100_000);
  return lines === DEFAULT_SCROLLBACK ? null : String(lines);
};

export const storedOpacity = (value: number | string): StoredValue => {
  const opacity = clamp(numberOr(value, 1), 0.4, 1);
  return opacity >= 1 ? null : opacity.toFixed(2);
};

/** A whole number of at least 1 from a file-size field; an empty field gives 1. */
export const maxFileMb = (value: string, limit: number) => Math.min(limit, Math.max(1, Math.round(Number(value) || 1)));

export const storedEditorPath = (value: string): StoredValue => (value.trim() === '' ? null : value.trim());

export interface TerminalPrefs {
  fontSize: number;
  fontFamily: string;
  lineHeight: number;
  cursorStyle: CursorStyle;
  cursorBlink: boolean;
  scrollback: number;
  backgroundOpacity: number;
  backgroundImage: string;
  editorPath: string;
}

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

const readNumber = (storage: Storage | null, key: string, fallback: number) => {
  const n = Number(read(storage, key));
  return read(storage, key) === null || !Number.isFinite(n) ? fallback : n;
};

export function readTerminalPrefs(storage: Storage | null): TerminalPrefs {
  const style = read(storage, PREF.cursorStyle);
  return {
    fontSize: readNumber(storage, PREF.fontSize, DEFAULT_FONT_SIZE),
    fontFamily: read(storage, PREF.fontFamily) ?? '',
    lineHeight: readNumber(storage, PREF.lineHeight, 1),
    cursorStyle: style === 'block' || style === 'underline' ? style : 'bar',
    cursorBlink: read(storage, PREF.cursorBlink) !== '0',
    scrollback: readNumber(storage, PREF.scrollback, DEFAULT_SCROLLBACK),
    backgroundOpacity: readNumber(storage, PREF.backgroundOpacity, 1),
    backgroundImage: read(storage, PREF.backgroundImage) ?? '',
    editorPath: read(storage, PREF.editorPath) ?? '',
  };
}

/** Stores or removes one preference; `notify` dispatches the preferences event. */
export function writePref(storage: Storage | null, key: string, value: StoredValue, notify = true): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // Storage refused: the change is lost with the page.
  }
  if (notify) window.dispatchEvent(new Event(PREFERENCES_CHANGED));
}

export function readPref(storage: Storage | null, key: string): string | null {
  return read(storage, key);
}
