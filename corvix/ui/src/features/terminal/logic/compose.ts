// The compose bar's send rule and history, and the quick commands.
import { PREFERENCES_EVENT } from './paneRules';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
export const HISTORY_KEY = 'zembrik.terminal.composeHistory';
export const VISIBLE_KEY = 'zembrik.terminal.composeBarVisible';
export const QUICK_KEY = 'zembrik.terminal.quickCommands';
export const HISTORY_LIMIT = 20;

/** The lines a compose send writes, each ending in a carriage return. */
export function composeLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.replace(/\r+$/, ''))
    .filter((line) => line.trim() !== '')
    .map((line) => `${line}\r`);
}

export function withHistoryEntry(history: readonly string[], text: string): string[] {
  return [text, ...history.filter((entry) => entry !== text)].slice(0, HISTORY_LIMIT);
}

function readJson(storage: Store | null, key: string): unknown {
  try {
    return JSON.parse(storage?.getItem(key) ?? 'null');
  } catch {
    return null;
  }
}

export function readComposeHistory(storage: Store | null): string[] {
  const value = readJson(storage, HISTORY_KEY);
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string').slice(0, HISTORY_LIMIT) : [];
}

export function writeComposeHistory(storage: Store | null, history: readonly string[]): void {
  try {
    storage?.setItem(HISTORY_KEY, JSON.stringify(history));
  } catch {
    // A failed history write is ignored.
  }
}

export function readComposeVisible(storage: Store | null): boolean {
  try {
    return storage?.getItem(VISIBLE_KEY) !== '0';
  } catch {
    return true;
  }
}

export function writeComposeVisible(storage: Store | null, visible: boolean): void {
  try {
    storage?.setItem(VISIBLE_KEY, visible ? '1' : '0');
  } catch {
    // Ignored: the bar follows the page's state.
  }
  window.dispatchEvent(new Event(PREFERENCES_EVENT));
}

export interface QuickCommand {
  id: string;
  label: string;
  command: string;
  execute: boolean;
}

export function readQuickCommands(storage: Store | null): QuickCommand[] {
  const value = readJson(storage, QUICK_KEY);
  if (!Array.isArray(value)) return [];
  return value.flatMap((item): QuickCommand[] => {
    if (typeof item !== 'object' || item === null) return [];
    const { id, label, command, execute } = item as Record<string, unknown>;
    if (typeof id !== 'string' || typeof label !== 'string' || typeof command !== 'string') return [];
    return [{ id, label, command, execute: execute !== false }];
  });
}

export function writeQuickCommands(storage: Store | null, commands: readonly QuickCommand[]): void {
  try {
    if (commands.length > 0) storage?.setItem(QUICK_KEY, JSON.stringify(commands));
    else storage?.removeItem(QUICK_KEY);
  } catch {
    // Ignored: the list lasts for this page only.
  }
  window.dispatchEvent(new Event(PREFERENCES_EVENT));
}

const randomBase36 = (count: number) =>
  Array.from({ length: count }, () => Math.floor(Math.random() * 36).toString(36)).join('');

/** A new quick command, or null when the command is blank. */
export function newQuickCommand(command: string, label: string, execute: boolean, now = Date.now()): QuickCommand | null {
  const text = command.trim();
  if (text === '') return null;
  const own = label.trim();
  const shown = own !== '' ? own : text.length > 14 ? `${text.slice(0, 14)}…` : text;
  return { id: `qc-${now}-${randomBase36(6)}`, label: shown, command: text, execute };
}

/** What pressing a quick command writes. */
export const quickCommandText = (command: QuickCommand) => (command.execute ? `${command.command}\r` : command.command);
