// The key-binding registry: default chords, stored overrides, matching and display.

export interface KeyChord {
  key: string;
  /** Ctrl on Linux and Windows. */
  mod?: boolean;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

export type KeyActionGroup = 'view' | 'tab' | 'terminal';

export const KEY_ACTIONS = [
  { id: 'toggleSidebar', group: 'view', chord: { key: 'b', mod: true } },
  { id: 'commandPalette', group: 'view', chord: { key: 'p', mod: true, shift: true } },
  { id: 'newTab', group: 'tab', chord: { key: 'n', mod: true } },
  { id: 'closeTab', group: 'tab', chord: { key: 'w', mod: true } },
  { id: 'reopenTab', group: 'tab', chord: { key: 't', mod: true, shift: true } },
  { id: 'search', group: 'terminal', chord: { key: 'f', mod: true } },
  { id: 'searchNext', group: 'terminal', chord: { key: 'F3' } },
  { id: 'searchPrev', group: 'terminal', chord: { key: 'F3', shift: true } },
  { id: 'jumpPrev', group: 'terminal', chord: { key: 'ArrowUp', mod: true } },
  { id: 'jumpNext', group: 'terminal', chord: { key: 'ArrowDown', mod: true } },
  { id: 'reconnect', group: 'terminal', chord: { key: 'k', ctrl: true, shift: true } },
  { id: 'recordToggle', group: 'terminal', chord: { key: 'r', mod: true, shift: true } },
  { id: 'recordPauseToggle', group: 'terminal', chord: { key: 'u', mod: true, shift: true } },
  { id: 'composeFocus', group: 'terminal', chord: { key: 'e', mod: true, shift: true } },
  { id: 'splitVertical', group: 'terminal', chord: { key: 'd', mod: true, shift: true } },
  { id: 'splitHorizontal', group: 'terminal', chord: { key: 'h', mod: true, shift: true } },
  { id: 'closePane', group: 'terminal', chord: { key: 'x', mod: true, shift: true } },
] as const satisfies readonly { id: string; group: KeyActionGroup; chord: KeyChord }[];

export type KeyActionId = (typeof KEY_ACTIONS)[number]['id'];
export const KEY_ACTION_GROUPS: readonly KeyActionGroup[] = ['view', 'tab', 'terminal'];

export const OVERRIDES_KEY = 'zembrik.keybindings.overrides';
export const KEYBINDINGS_CHANGED = 'zembrik:keybindings-changed';

export type Overrides = Partial<Record<KeyActionId, KeyChord | null>>;

const MODIFIER_KEYS = ['control', 'shift', 'alt', 'meta', 'capslock'];
const isActionId = (id: string): id is KeyActionId => KEY_ACTIONS.some((action) => action.id === id);

/** A chord as stored, or null when it is not a usable chord. */
export function validChord(value: unknown): KeyChord | null {
  if (typeof value !== 'object' || value === null) return null;
  const { key, mod, ctrl, shift, alt } = value as Record<string, unknown>;
  if (typeof key !== 'string' || key === '' || MODIFIER_KEYS.includes(key.toLowerCase())) return null;
  const chord: KeyChord = { key: key.length === 1 ? key.toLowerCase() : key };
  if (mod === true) chord.mod = true;
  if (ctrl === true) chord.ctrl = true;
  if (shift === true) chord.shift = true;
  if (alt === true) chord.alt = true;
  return chord;
}

/** The stored overrides; unknown actions, invalid chords and a corrupt entry are dropped. */
export function readOverrides(storage: Storage | null): Overrides {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage?.getItem(OVERRIDES_KEY) ?? '{}');
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const overrides: Overrides = {};
  for (const [id, value] of Object.entries(parsed)) {
    if (!isActionId(id)) continue;
    if (value === null) overrides[id] = null;
    else {
      const chord = validChord(value);
      if (chord) overrides[id] = chord;
    }
  }
  return overrides;
}

function writeOverrides(storage: Storage | null, overrides: Overrides): void {
  try {
    storage?.setItem(OVERRIDES_KEY, JSON.stringify(overrides));
  } catch {
    // Storage refused: the change lasts for this page only.
  }
  window.dispatchEvent(new Event(KEYBINDINGS_CHANGED));
}

export function defaultChord(id: KeyActionId): KeyChord {
  return KEY_ACTIONS.find((action) => action.id === id)!.chord;
}

export function effectiveChord(id: KeyActionId, overrides: Overrides): KeyChord | null {
  return id in overrides ? (overrides[id] ?? null) : defaultChord(id);
}

export type KeyEventLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export function matchesChord(event: KeyEventLike, chord: KeyChord | null): boolean {
  if (!chord || event.metaKey) return false;
  return (
    event.ctrlKey === Boolean(chord.ctrl || chord.mod) &&
    event.shiftKey === Boolean(chord.shift) &&
    event.altKey === Boolean(chord.alt) &&
    event.key.toLowerCase() === chord.key.toLowerCase()
  );
}

/** The action whose chord the event presses, if any. */
export function actionForEvent(event: KeyEventLike, overrides: Overrides): KeyActionId | null {
  return KEY_ACTIONS.find((action) => matchesChord(event, effectiveChord(action.id, overrides)))?.id ?? null;
}

/** The chord a key press forms, or null for a bare modifier. */
/** The actions a terminal pane handles itself while it has the focus. */
export const PANE_KEY_ACTIONS = ['search', 'searchNext', 'searchPrev', 'jumpPrev', 'jumpNext', 'reconnect'] as const;
export type PaneKeyAction = (typeof PANE_KEY_ACTIONS)[number];

/** The pane action a key event stands for, with the stored overrides; null for none. */
export function paneActionForEvent(event: KeyEventLike, overrides: Overrides): PaneKeyAction | null {
  return PANE_KEY_ACTIONS.find((id) => matchesChord(event, effectiveChord(id, overrides))) ?? null;
}

export function chordFromEvent(event: KeyEventLike): KeyChord | null {
  return validChord({ key: event.key, mod: event.ctrlKey, shift: event.shiftKey, alt: event.altKey });
}

const sameChord = (a: KeyChord | null, b: KeyChord): boolean =>
  a !== null &&
  a.key.toLowerCase() === b.key.toLowerCase() &&
  Boolean(a.ctrl || a.mod) === Boolean(b.ctrl || b.mod) &&
  Boolean(a.shift) === Boolean(b.shift) &&
  Boolean(a.alt) === Boolean(b.alt);

/** Gives the action the chord, taking it from the action that had it; returns that action. */
export function assignChord(storage: Storage | null, id: KeyActionId, chord: KeyChord): KeyActionId | null {
  const overrides = readOverrides(storage);
  const loser =
    KEY_ACTIONS.find((action) => action.id !== id && sameChord(effectiveChord(action.id, overrides), chord))?.id ??
    null;
  if (loser) overrides[loser] = null;
  overrides[id] = chord;
  writeOverrides(storage, overrides);
  return loser;
}

export function unbindAction(storage: Storage | null, id: KeyActionId): void {
  writeOverrides(storage, { ...readOverrides(storage), [id]: null });
}

export function resetAction(storage: Storage | null, id: KeyActionId): void {
  const overrides = readOverrides(storage);
  delete overrides[id];
  writeOverrides(storage, overrides);
}

export function resetAllActions(storage: Storage | null): void {
  writeOverrides(storage, {});
}

const KEY_NAMES: Record<string, string> = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  ' ': 'Space',
  Enter: 'Enter',
  Escape: 'Esc',
  Tab: 'Tab',
};

export function chordLabel(chord: KeyChord | null): string {
  if (!chord) return '—';
  const parts: string[] = [];
  if (chord.mod || chord.ctrl) parts.push('Ctrl');
  if (chord.alt) parts.push('Alt');
  if (chord.shift) parts.push('Shift');
  const key = KEY_NAMES[chord.key] ?? (chord.key.length === 1 ? chord.key.toUpperCase() : chord.key);
  parts.push(key);
  return parts.join('+');
}
