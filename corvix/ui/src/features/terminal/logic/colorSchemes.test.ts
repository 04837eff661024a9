import { beforeEach, describe, expect, it } from 'vitest';
import {
  addImportedSchemes, ANSI_NAMES, BUILTIN_PALETTES, chooseColorScheme, chosenColorScheme, contrastRatio, deleteColorScheme,
  listColorSchemes, MIN_CONTRAST, parseColor, parseColorSchemeFile, readablePalette, resolveTerminalPalette, SCHEME_NAMES,
} from './colorSchemes';

beforeEach(() => localStorage.clear());

describe('colours', () => {
  it.each([
    ['#ABC', '#aabbcc'],
    ['  #A0B1C2ff ', '#a0b1c2'],
    ['rgba(10, 20, 30, 0.5)', '#0a141e'],
    ['rgb(300,-4,7.6)', '#ff0008'],
    ['rgb(1,2)', null],
    ['red', null],
    [12, null],
  ])('%j reads as %j', (value, color) => {
    expect(parseColor(value)).toBe(color);
  });

  it('every built-in palette, once adjusted, reads at the minimum contrast', () => {
    for (const name of SCHEME_NAMES) {
      const palette = readablePalette(BUILTIN_PALETTES[name]);
      for (const key of ['foreground', ...ANSI_NAMES] as const) {
        expect(contrastRatio(palette[key], palette.background), `${name} ${key}`).toBeGreaterThanOrEqual(MIN_CONTRAST);
      }
    }
  });

  it('moves a grey foreground on a lighter grey towards black, just far enough', () => {
    const palette = readablePalette({ ...BUILTIN_PALETTES.light, background: '#b0b0b0', foreground: '#808080' });
    expect(contrastRatio(palette.foreground, '#b0b0b0')).toBeGreaterThanOrEqual(MIN_CONTRAST);
    expect(palette.foreground).not.toBe('#000000');
    expect(parseInt(palette.foreground.slice(1, 3), 16)).toBeLessThan(0x80);
    expect(palette.cursor).toBe(BUILTIN_PALETTES.light.cursor);
  });

  it('leaves colours that are not #rrggbb unchanged', () => {
    expect(readablePalette({ ...BUILTIN_PALETTES.dark, red: 'tomato' }).red).toBe('tomato');
  });
});

describe('scheme choice', () => {
  it('follows the app theme, takes a built-in choice whatever the theme, and resets when the chosen custom scheme goes', () => {
    expect(resolveTerminalPalette(localStorage, '', 'dark').background).toBe('#07090b');
    expect(resolveTerminalPalette(localStorage, '', 'unknown').background).toBe('#07090b');
    expect(resolveTerminalPalette(localStorage, 'builtin:ocean', 'light').background).toBe('#06131f');
    const [added] = addImportedSchemes(localStorage, [{ name: 'Mine', palette: { ...BUILTIN_PALETTES.light, background: '#ffffff' } }]);
    expect(added.id).toMatch(/^custom:.{8}$/);
    chooseColorScheme(localStorage, added.id);
    expect(resolveTerminalPalette(localStorage, chosenColorScheme(localStorage), 'dark').background).toBe('#ffffff');
    expect(listColorSchemes(localStorage)).toHaveLength(7);
    deleteColorScheme(localStorage, added.id);
    expect(chosenColorScheme(localStorage)).toBe('');
    expect(listColorSchemes(localStorage)).toHaveLength(6);
  });

  it('skips stored items that are not schemes and names nameless ones', () => {
    localStorage.setItem('zembrik.terminal.colorSchemes', JSON.stringify([
      1, { id: 'builtin:x', palette: { background: '#000000' } }, { id: 'custom:a', palette: {} },
      { id: 'custom:b', palette: { background: '#ffffff' } },
    ]));
    const custom = listColorSchemes(localStorage).slice(6);
    expect(custom.map((s) => [s.id, s.name, s.palette.red])).toEqual([['custom:b', 'Imported', BUILTIN_PALETTES.light.red]]);
  });
});

const itermEntry = (key: string, [r, g, b]: number[]) =>
  `<key>${key}</key><dict><key>Blue Component</key><real>${b}</real><key>Green Component</key><real>${g}</real><key>Red Component</key><real>${r}</real></dict>`;
const plist = (body: string) => `<?xml version="1.0"?><plist version="1.0"><dict>${body}</dict></plist>`;

describe('scheme import', () => {
  it('imports a Windows Terminal list, skipping an object without colours, purple as magenta', () => {
    const text = JSON.stringify({ schemes: [
      { name: ' One ', background: '#101010', purple: '#abc' },
      { name: 'Two', foreground: '#eeeeee' },
      { name: 'None', cursorColor: '#ffffff' },
      { background: '#fafafa' },
    ] });
    const result = parseColorSchemeFile('schemes.json', text);
    if (!result.ok) throw new Error(result.error);
    expect(result.schemes.map((s) => s.name)).toEqual(['One', 'Two', 'Imported scheme']);
    expect(result.schemes[0].palette.magenta).toBe('#aabbcc');
    expect(result.schemes[2].palette.red).toBe(BUILTIN_PALETTES.light.red);
  });

  it('imports an .itermcolors file and refuses one without a background', () => {
    const good = plist(itermEntry('Background Color', [0, 0, 0.5]) + itermEntry('Ansi 1 Color', [1, 0, 0]));
    const result = parseColorSchemeFile('x.ITERMCOLORS', good);
    expect(result).toMatchObject({ ok: true, schemes: [{ name: 'iTerm2 import', palette: { background: '#000080', red: '#ff0000' } }] });
    expect(parseColorSchemeFile('x.itermcolors', plist(itermEntry('Ansi 0 Color', [0, 0, 0])))).toEqual({ ok: false, error: 'invalid' });
  });

  it.each([
    ['scheme.txt', '\uFEFF  [{"background":"#000000"}]', true],
    ['scheme.txt', 'just words', 'unsupported'],
    ['scheme.json', '{oops', 'invalid'],
    ['scheme.json', '   ', 'empty'],
    ['scheme.txt', plist(itermEntry('Background Color', [1, 1, 1])), true],
  ])('%s %j', (name, text, outcome) => {
    const result = parseColorSchemeFile(name, text);
    expect(result.ok ? true : result.error).toBe(outcome);
  });
});
