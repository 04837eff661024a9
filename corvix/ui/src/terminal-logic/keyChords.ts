// The terminal's key actions and their chords: defaults, overridden by the
// stored "zembrik.keybindings.overrides".

export interface KeyChord {
  key: string;
  mod?: boolean;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

export const TERMINAL_KEY_DEFAULTS = {
  search: { key: 'f', mod: true },
  searchNext: { key: 'F3' },
  searchPrev: { key: 'F3', shift: true },
  jumpPrev: { key: 'ArrowUp', mod: true },
  jumpNext: { key: 'ArrowDown', mod: true },
  reconnect: { key: 'k', ctrl: true, shift: true },
} as const satisfies Record<string, KeyChord>;

export type TerminalKeyAction = keyof typeof TERMINAL_KEY_DEFAULTS;
const MODIFIERS = ['control', 'shift', 'alt', 'meta', 'capslock'];

function validChord(value: unknown): value is KeyChord {
  if (typeof value !== 'object' || value === null) return false;
  const key = (value as KeyChord).key;
  return typeof key === 'string' && key !== '' && !MODIFIERS.includes(key.toLowerCase());
}

export function chordOf(action: TerminalKeyAction, storage: Pick<Storage, 'getItem'> | null): KeyChord | null {
  try {
    const overrides: unknown = JSON.parse(storage?.getItem('zembrik.keybindings.overrides') ?? '{}');
    if (typeof overrides === 'object' && overrides !== null && action in overrides) {
      const own = (overrides as Record<string, unknown>)[action];
      if (own === null) return null;
      if (validChord(own)) return own;
    }
  } catch {
    // A corrupt store counts as empty.
  }
  return TERMINAL_KEY_DEFAULTS[action];
}

export function chordMatches(
  chord: KeyChord | null,
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>,
): boolean {
  if (!chord) return false;
  return (
    event.ctrlKey === Boolean(chord.ctrl || chord.mod) &&
    !event.metaKey &&
    event.shiftKey === Boolean(chord.shift) &&
    event.altKey === Boolean(chord.alt) &&
    event.key.toLowerCase() === chord.key.toLowerCase()
  );
}

/** The terminal action a key event stands for, or null. */
export function terminalKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>,
  storage: Pick<Storage, 'getItem'> | null,
): TerminalKeyAction | null {
  for (const action of Object.keys(TERMINAL_KEY_DEFAULTS) as TerminalKeyAction[]) {
    if (chordMatches(chordOf(action, storage), event)) return action;
  }
  return null;
}
