// Terminal colour schemes: the built-in palettes, stored custom schemes, the
// readability adjustment and the importers for colour-scheme files.

export const ANSI_NAMES = [
  'black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white',
  'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite',
] as const;
export type AnsiName = (typeof ANSI_NAMES)[number];

export type Palette = {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent?: string;
  selectionBackground: string;
} & Record<AnsiName, string>;

export const SCHEME_NAMES = ['light', 'dark', 'ocean', 'forest', 'neon', 'slate'] as const;
export type SchemeName = (typeof SCHEME_NAMES)[number];

export interface ColorScheme {
  id: string;
  name: string;
  builtin: boolean;
  palette: Palette;
}

export const MIN_CONTRAST = 2.5;
export const SCHEMES_KEY = 'zembrik.terminal.colorSchemes';
export const CHOICE_KEY = 'zembrik.terminal.colorScheme';
export const SCHEMES_EVENT = 'zembrik:color-schemes-changed';
export const PREFERENCES_EVENT = 'zembrik:preferences-changed';

export const BUILTIN_PALETTES = {
  light: {
    background: '#fbfcfe',
    foreground: '#1f2937',
    cursor: '#2563eb',
    selectionBackground: '#bfdbfe',
    black: '#1f2937',
    red: '#dc2626',
    green: '#15803d',
    yellow: '#b45309',
    blue: '#2563eb',
    magenta: '#9333ea',
    cyan: '#0891b2',
    white: '#7a8494',
    brightBlack: '#64748b',
    brightRed: '#ef4444',
    brightGreen: '#16a34a',
    brightYellow: '#d97706',
    brightBlue: '#3b82f6',
    brightMagenta: '#a855f7',
    brightCyan: '#06b6d4',
    brightWhite: '#8f99a7',
  },
  dark: {
    background: '#07090b',
    foreground: '#d7dde7',
    cursor: '#9ee7d3',
    selectionBackground: '#27445a',
    black: '#4a5463',
    red: '#ff6b6b',
    green: '#32d296',
    yellow: '#ffd166',
    blue: '#5aa7ff',
    magenta: '#d38cff',
    cyan: '#5eead4',
    white: '#d7dde7',
    brightBlack: '#657386',
    brightRed: '#ff8585',
    brightGreen: '#56e2ab',
    brightYellow: '#ffe08a',
    brightBlue: '#82bdff',
    brightMagenta: '#e0aaff',
    brightCyan: '#8ff3e4',
    brightWhite: '#f4f7fb',
  },
  ocean: {
    background: '#06131f',
    foreground: '#d7eefc',
    cursor: '#6ad7ff',
    selectionBackground: '#173952',
    black: '#47596d',
    red: '#ff758f',
    green: '#4fe3b0',
    yellow: '#ffd166',
    blue: '#5bb8ff',
    magenta: '#b48cff',
    cyan: '#57e3ef',
    white: '#d7eefc',
    brightBlack: '#5f7288',
    brightRed: '#ff8fa3',
    brightGreen: '#73efbf',
    brightYellow: '#ffe38c',
    brightBlue: '#8ccaff',
    brightMagenta: '#d4adff',
    brightCyan: '#93f6ff',
    brightWhite: '#f7fbff',
  },
  forest: {
    background: '#08130f',
    foreground: '#d8f5e8',
    cursor: '#60e39b',
    selectionBackground: '#163525',
    black: '#455f51',
    red: '#ff748b',
    green: '#60e39b',
    yellow: '#e7c96e',
    blue: '#62b6ff',
    magenta: '#b7a1ff',
    cyan: '#52dfd0',
    white: '#d8f5e8',
    brightBlack: '#5f7569',
    brightRed: '#ff91a5',
    brightGreen: '#84efb2',
    brightYellow: '#f1db88',
    brightBlue: '#8cc8ff',
    brightMagenta: '#d4b8ff',
    brightCyan: '#86f0e5',
    brightWhite: '#f7fffb',
  },
  neon: {
    background: '#030609',
    foreground: '#d6e6f5',
    cursor: '#00f0ff',
    cursorAccent: '#030609',
    selectionBackground: '#0d3a4a',
    black: '#45566a',
    red: '#ff5c7a',
    green: '#00ff88',
    yellow: '#ffd166',
    blue: '#00b3ff',
    magenta: '#d38cff',
    cyan: '#00f0ff',
    white: '#d6e6f5',
    brightBlack: '#5c7186',
    brightRed: '#ff8298',
    brightGreen: '#4dffb0',
    brightYellow: '#ffe08a',
    brightBlue: '#4dc7ff',
    brightMagenta: '#e5b3ff',
    brightCyan: '#7df8ff',
    brightWhite: '#f0f9ff',
  },
  slate: {
    background: '#070b14',
    foreground: '#e2e8f0',
    cursor: '#60a5fa',
    selectionBackground: '#1e3a8a',
    black: '#475569',
    red: '#f87171',
    green: '#34d399',
    yellow: '#fbbf24',
    blue: '#60a5fa',
    magenta: '#c084fc',
    cyan: '#22d3ee',
    white: '#e2e8f0',
    brightBlack: '#64748b',
    brightRed: '#fca5a5',
    brightGreen: '#6ee7b7',
    brightYellow: '#fcd34d',
    brightBlue: '#93c5fd',
    brightMagenta: '#d8b4fe',
    brightCyan: '#67e8f9',
    brightWhite: '#f8fafc',
  },
} as const satisfies Record<SchemeName, Palette>;

export const BUILTIN_SCHEMES: readonly ColorScheme[] = SCHEME_NAMES.map((name) => ({
  id: `builtin:${name}`,
  name,
  builtin: true,
  palette: { ...BUILTIN_PALETTES[name] } as Palette,
}));

// Colours.

type Rgb = [number, number, number];
const HEX6 = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;
const clampChannel = (value: number) => Math.min(255, Math.max(0, Math.round(value)));
const toHex = ([r, g, b]: Rgb) => `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;

function rgbOf(color: string): Rgb | null {
  const match = HEX6.exec(color);
  return match ? (match.slice(1).map((hex) => parseInt(hex, 16)) as Rgb) : null;
}

/** A colour text of a scheme file as #rrggbb, or null when it is none. */
export function parseColor(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  let match = /^#([0-9a-f]{3})$/i.exec(text);
  if (match) return `#${[...match[1]].map((d) => d + d).join('')}`.toLowerCase();
  match = /^#([0-9a-f]{6})(?:[0-9a-f]{2})?$/i.exec(text);
  if (match) return `#${match[1]}`.toLowerCase();
  match = /^rgba?\(([^)]*)\)$/i.exec(text);
  if (match) {
    const numbers = match[1].split(',').map((part) => part.trim());
    if (numbers.length < 3 || numbers.some((part) => part === '' || !Number.isFinite(Number(part)))) return null;
    return toHex(numbers.slice(0, 3).map((part) => clampChannel(Number(part))) as Rgb);
  }
  return null;
}

function luminance([r, g, b]: Rgb): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** WCAG 2 contrast ratio; 1 when either colour is not #rrggbb. */
export function contrastRatio(a: string, b: string): number {
  const x = rgbOf(a);
  const y = rgbOf(b);
  if (!x || !y) return 1;
  const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
  return (light + 0.05) / (dark + 0.05);
}

export function isLightBackground(color: string): boolean {
  const rgb = rgbOf(color);
  return rgb !== null && (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]) / 255 > 0.5;
}

/** The colour moved towards black or white until it reads on the background. */
export function readableOn(color: string, background: string): string {
  const rgb = rgbOf(color);
  if (!rgb || contrastRatio(color, background) >= MIN_CONTRAST) return color;
  const light = isLightBackground(background);
  for (let k = 1; k <= 20; k++) {
    const f = k / 20;
    const moved = toHex(rgb.map((c) => clampChannel(light ? c * (1 - f) : c + (255 - c) * f)) as Rgb);
    if (contrastRatio(moved, background) >= MIN_CONTRAST) return moved;
  }
  return light ? '#000000' : '#ffffff';
}

export function readablePalette(palette: Palette): Palette {
  const result: Palette = { ...palette, foreground: readableOn(palette.foreground, palette.background) };
  for (const name of ANSI_NAMES) result[name] = readableOn(palette[name], palette.background);
  return result;
}

/** A partial palette filled up from the built-in light or dark palette. */
export function completedPalette(given: Partial<Record<keyof Palette, unknown>>): Palette {
  const background = typeof given.background === 'string' ? given.background : undefined;
  const base = background !== undefined && isLightBackground(background) ? BUILTIN_PALETTES.light : BUILTIN_PALETTES.dark;
  const result: Palette = { ...base };
  for (const name of [...ANSI_NAMES, 'background', 'foreground', 'cursor', 'cursorAccent', 'selectionBackground'] as const) {
    const value = given[name];
    if (typeof value === 'string') result[name] = value;
  }
  return result;
}

// Stored schemes and the choice.

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function readCustomSchemes(storage: Store | null): ColorScheme[] {
  let list: unknown;
  try {
    list = JSON.parse(storage?.getItem(SCHEMES_KEY) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.flatMap((item): ColorScheme[] => {
    if (!isObject(item) || typeof item.id !== 'string' || !item.id.startsWith('custom:')) return [];
    if (!isObject(item.palette) || typeof item.palette.background !== 'string') return [];
    const name = typeof item.name === 'string' && item.name !== '' ? item.name : 'Imported';
    return [{ id: item.id, name, builtin: false, palette: completedPalette(item.palette) }];
  });
}

function writeCustomSchemes(storage: Store | null, schemes: readonly ColorScheme[]): void {
  try {
    storage?.setItem(SCHEMES_KEY, JSON.stringify(schemes));
  } catch {
    // A full or refused storage keeps the previous list.
  }
  window.dispatchEvent(new Event(SCHEMES_EVENT));
}

export function listColorSchemes(storage: Store | null): ColorScheme[] {
  return [...BUILTIN_SCHEMES, ...readCustomSchemes(storage)];
}

export function chosenColorScheme(storage: Store | null): string {
  try {
    return storage?.getItem(CHOICE_KEY) ?? '';
  } catch {
    return '';
  }
}

export function chooseColorScheme(storage: Store | null, id: string | null | undefined): void {
  try {
    if (id) storage?.setItem(CHOICE_KEY, id);
    else storage?.removeItem(CHOICE_KEY);
  } catch {
    // Ignored: the choice stays as it was.
  }
  window.dispatchEvent(new Event(PREFERENCES_EVENT));
}

const isSchemeName = (name: string): name is SchemeName => (SCHEME_NAMES as readonly string[]).includes(name);

/** The palette the widget gets for a scheme id and the app theme. */
export function resolveTerminalPalette(storage: Store | null, id: string, theme: string): Palette {
  const themed = BUILTIN_PALETTES[isSchemeName(theme) ? theme : 'dark'];
  let palette: Palette = themed;
  if (id.startsWith('builtin:') && isSchemeName(id.slice(8))) palette = BUILTIN_PALETTES[id.slice(8) as SchemeName];
  else if (id !== '') palette = readCustomSchemes(storage).find((scheme) => scheme.id === id)?.palette ?? themed;
  return readablePalette(palette);
}

function newCustomId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return `custom:${uuid.slice(0, 8)}`;
  let text = '';
  while (text.length < 8) text += Math.floor(Math.random() * 36).toString(36);
  return `custom:${text}`;
}

export interface ImportedScheme {
  name: string;
  palette: Palette;
}

export function addImportedSchemes(storage: Store | null, imported: readonly ImportedScheme[]): ColorScheme[] {
  const added = imported.map((scheme) => ({ id: newCustomId(), name: scheme.name, builtin: false, palette: scheme.palette }));
  writeCustomSchemes(storage, [...readCustomSchemes(storage), ...added]);
  return added;
}

export function deleteColorScheme(storage: Store | null, id: string): void {
  writeCustomSchemes(storage, readCustomSchemes(storage).filter((scheme) => scheme.id !== id));
  if (chosenColorScheme(storage) === id) chooseColorScheme(storage, null);
}

// Import.

export type SchemeImport = { ok: true; schemes: ImportedScheme[] } | { ok: false; error: 'empty' | 'invalid' | 'unsupported' };

const JSON_NAMES: Record<string, keyof Palette> = {
  background: 'background',
  foreground: 'foreground',
  cursorcolor: 'cursor',
  selectionbackground: 'selectionBackground',
  purple: 'magenta',
  brightpurple: 'brightMagenta',
  ...Object.fromEntries(ANSI_NAMES.map((name) => [name.toLowerCase(), name])),
};

function schemesFromJson(text: string): ImportedScheme[] | null {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  const objects = Array.isArray(doc) ? doc : isObject(doc) && Array.isArray(doc.schemes) ? doc.schemes : [doc];
  return objects.flatMap((item): ImportedScheme[] => {
    if (!isObject(item)) return [];
    const given: Partial<Record<keyof Palette, string>> = {};
    for (const [key, value] of Object.entries(item)) {
      const target = JSON_NAMES[key.toLowerCase()];
      const color = parseColor(value);
      if (target && color) given[target] = color;
    }
    if (!given.background && !given.foreground) return [];
    const name = typeof item.name === 'string' && item.name.trim() !== '' ? item.name.trim() : 'Imported scheme';
    return [{ name, palette: completedPalette(given) }];
  });
}

const ITERM_NAMES: Record<string, keyof Palette> = {
  'background color': 'background',
  'foreground color': 'foreground',
  'cursor color': 'cursor',
  'cursor text color': 'cursorAccent',
  'selection color': 'selectionBackground',
};

function schemeFromIterm(text: string): ImportedScheme | null {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) return null;
  const given: Partial<Record<keyof Palette, string>> = {};
  for (const key of Array.from(doc.getElementsByTagName('key'))) {
    const dict = key.nextElementSibling;
    if (dict?.tagName !== 'dict') continue;
    const target = itermTarget((key.textContent ?? '').trim().toLowerCase());
    if (!target) continue;
    const channels = ['red component', 'green component', 'blue component'].map((name) => realOf(dict, name));
    if (channels.some((value) => value === null)) continue;
    given[target] = toHex(channels.map((value) => clampChannel((value as number) * 255)) as Rgb);
  }
  if (Object.keys(given).length === 0 || !given.background) return null;
  return { name: 'iTerm2 import', palette: completedPalette(given) };
}

function itermTarget(key: string): keyof Palette | null {
  const ansi = /^ansi (\d+) color$/.exec(key);
  if (ansi) {
    const n = Number(ansi[1]);
    return n <= 15 ? ANSI_NAMES[n] : null;
  }
  return ITERM_NAMES[key] ?? null;
}


function realOf(dict: Element, name: string): number | null {
  for (const key of Array.from(dict.children)) {
    if (key.tagName !== 'key' || (key.textContent ?? '').trim().toLowerCase() !== name) continue;
    const value = key.nextElementSibling;
    if (!value || (value.tagName !== 'real' && value.tagName !== 'integer')) return null;
    const number = Number((value.textContent ?? '').trim());
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

export function parseColorSchemeFile(fileName: string, content: string): SchemeImport {
  const text = content.replace(/^\uFEFF/, '').trim();
  if (text === '') return { ok: false, error: 'empty' };
  const name = fileName.toLowerCase();
  if (name.endsWith('.itermcolors')) {
    const scheme = schemeFromIterm(text);
    return scheme ? { ok: true, schemes: [scheme] } : { ok: false, error: 'invalid' };
  }
  if (name.endsWith('.json')) {
    const schemes = schemesFromJson(text);
    return schemes && schemes.length > 0 ? { ok: true, schemes } : { ok: false, error: 'invalid' };
  }
  if (text.startsWith('{') || text.startsWith('[')) {
    const schemes = schemesFromJson(text);
    if (schemes && schemes.length > 0) return { ok: true, schemes };
  }
  if (text.includes('<plist') || text.includes('Ansi 0 Color')) {
    const scheme = schemeFromIterm(text);
    if (scheme) return { ok: true, schemes: [scheme] };
  }
  return { ok: false, error: 'unsupported' };
}
