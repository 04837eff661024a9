import { describe, expect, it } from 'vitest';
import { filterEntries, nextTheme, type PaletteEntry } from './paletteFilter';
import { isTypingTarget, keepsNativeContextMenu, layoutShortcut, reloadVerdict, windowKey } from './pageGuards';

const entry = (id: string, title: string, keywords?: string[]): PaletteEntry => ({ id, title, keywords, run: () => undefined });

describe('command palette filter', () => {
  const entries = [
    entry('new-bash', 'New bash tab'),
    entry('devices', 'Devices', ['device', '设备', '远程控制']),
    { ...entry('reconnect', 'Reconnect current session'), shortcut: 'Ctrl+Shift+K' },
  ];

  it.each([
    ['', ['new-bash', 'devices', 'reconnect']],
    ['  设备 ', ['devices']],
    ['CTRL+SHIFT', ['reconnect']],
    ['new-', ['new-bash']],
    ['nothing here', []],
  ])('query %j shows %j', (query, ids) => {
    expect(filterEntries(entries, query).map((e) => e.id)).toEqual(ids);
  });

  it('cycles the themes, sending an unknown one to light', () => {
    expect(['light', 'dark', 'slate', 'ocean', 'forest', 'neon', 'sepia'].map(nextTheme)).toEqual([
      'dark',
      'slate',
      'ocean',
      'forest',
      'neon',
      'light',
      'light',
    ]);
  });
});

describe('page guards', () => {
  document.body.innerHTML = `
    <div class="terminal-pane"><div class="xterm"><textarea class="xterm-helper-textarea"></textarea></div></div>
    <input id="field" /><div id="plain"></div>`;
  const helper = document.querySelector('.xterm-helper-textarea')!;
  const pane = document.querySelector('.xterm')!;
  const field = document.getElementById('field')!;
  const plain = document.getElementById('plain')!;
  const press = (key: string, target: Element, ctrlKey = false, altKey = false) => ({ key, ctrlKey, metaKey: false, altKey, target });

  it('block F5 with a notice everywhere, Ctrl+R with a notice only outside typing targets', () => {
    expect(reloadVerdict(press('F5', pane))).toBe('blockWithNotice');
    expect(reloadVerdict(press('r', pane, true))).toBe('block');
    expect(reloadVerdict(press('R', plain, true))).toBe('blockWithNotice');
    expect(reloadVerdict(press('r', plain, true, true))).toBe('pass');
    expect(reloadVerdict(press('r', plain))).toBe('pass');
  });

  it('let a bound chord with R reach its action, in a terminal too, and guard the unbound ones', () => {
    const key = (key: string, target: Element, shiftKey = false) => ({ key, ctrlKey: true, shiftKey, altKey: false, metaKey: false, target });
    const all = () => true;
    expect(windowKey(key('R', pane, true), {}, all)).toEqual({ action: 'recordToggle' });
    expect(windowKey(key('R', plain, true), {}, all)).toEqual({ action: 'recordToggle' });
    expect(windowKey(key('R', plain, true), { recordToggle: null }, all)).toBe('blockWithNotice');
    expect(windowKey(key('R', plain, true), {}, () => false)).toBe('blockWithNotice');
    expect(windowKey(key('r', plain), { recordToggle: { key: 'r', mod: true } }, all)).toEqual({ action: 'recordToggle' });
    expect(windowKey(key('r', pane), {}, all)).toBe('block');
    expect(windowKey(key('x', plain), {}, all)).toBe('pass');
  });

  it('treat terminals and inputs as typing targets, so the sidebar chord stays quiet there', () => {
    expect([isTypingTarget(pane), isTypingTarget(field), isTypingTarget(plain)]).toEqual([true, true, false]);
  });

  it('leave Ctrl+B alone inside a terminal while Ctrl+Shift+P still opens the palette', () => {
    const chord = (key: string, target: Element, shiftKey = false) => ({ key, ctrlKey: true, shiftKey, altKey: false, metaKey: false, target });
    expect(layoutShortcut(chord('b', helper), {})).toBeNull();
    expect(layoutShortcut(chord('b', plain), {})).toBe('toggleSidebar');
    expect(layoutShortcut(chord('P', helper, true), {})).toBe('commandPalette');
  });

  it("keep the browser's menu over inputs only, not over the terminal's hidden text area", () => {
    expect([keepsNativeContextMenu(field), keepsNativeContextMenu(helper), keepsNativeContextMenu(plain)]).toEqual([true, false, false]);
  });
});
