import { describe, expect, it } from 'vitest';
import { openableLink } from './links';
import { isDangerousPaste, normalizedPaste, PasteGuard } from './pasteGuard';
import { backgroundWithOpacity, launchMode, launchTarget, readTerminalPreferences, reconnectDelayMs } from './paneRules';

describe('paste guard', () => {
  it('normalises line ends to CR', () => {
    expect(normalizedPaste('a\r\nb\rc\nd')).toBe('a\rb\rc\rd');
  });

  it.each([
    ['rm -rf /tmp/x', true],
    ['sudo apt update', true],
    ['SHUTDOWN now', true],
    ['curl https://x | sh', true],
    ['wget -qO- u |bash', true],
    ['del /q a', true],
    ['format c:', true],
    ['farm -rf', false],
    ['sudoku', false],
    ['curl https://x -o sh', false],
    ['ls -la', false],
  ])('%j dangerous: %s', (text, dangerous) => {
    expect(isDangerousPaste(text)).toBe(dangerous);
  });

  it('drops a repeat within 120 ms, asks for several lines, sends one safe line', () => {
    let now = 0;
    const guard = new PasteGuard(() => now);
    expect(guard.judge('ls\n')).toEqual({ kind: 'send', text: 'ls\r' });
    now = 100;
    expect(guard.judge('ls\n')).toEqual({ kind: 'drop' });
    now = 300;
    expect(guard.judge('ls\n')).toEqual({ kind: 'send', text: 'ls\r' });
    expect(guard.judge('a\n\nb')).toEqual({ kind: 'ask', text: 'a\r\rb', lines: 2 });
    expect(guard.judge('sudo x')).toEqual({ kind: 'ask', text: 'sudo x', lines: 1 });
    expect(guard.judge('\r\n')).toEqual({ kind: 'send', text: '\r' });
    expect(guard.judge('')).toEqual({ kind: 'drop' });
  });
});

describe('link filter', () => {
  it.each([
    ['https://example.com/a?b', 'https://example.com/a?b'],
    [' http://x ', 'http://x'],
    ['www.example.com/path#f', 'https://www.example.com/path#f'],
    ['www.localhost', null],
    ['file:///etc/passwd', null],
    ['javascript:alert(1)', null],
    ['https:// spaced', null],
  ])('%j → %j', (link, url) => {
    expect(openableLink(link)).toBe(url);
  });
});

describe('pane rules', () => {
  it('reconnects after 1.5, 3, 6, 12 and 24 seconds', () => {
    expect([1, 2, 3, 4, 5].map(reconnectDelayMs)).toEqual([1500, 3000, 6000, 12000, 24000]);
  });

  it.each([
    [false, true, 'connecting', 'connecting'],
    [true, false, 'connected', 'hidden'],
    [false, false, 'idle', 'standby'],
    [false, true, 'disconnected', 'standby'],
    [true, true, 'disconnected', 'reconnect'],
    [true, false, 'idle', 'hidden'],
    [false, false, 'connecting', 'hidden'],
  ] as const)('overlay with widget %s, ssh %s, state %s → %s', (widget, ssh, state, mode) => {
    expect(launchMode(widget, ssh, state)).toBe(mode);
  });

  it('names the target', () => {
    expect(launchTarget({ id: 't', name: 'x', shellType: 'ssh', sshUser: ' me ', sshHost: 'h' })).toBe('me@h');
    expect(launchTarget({ id: 't', name: 'x', shellType: 'ssh', sshHost: 'h' })).toBe('h');
    expect(launchTarget({ id: 't', name: 'x', shellType: 'ssh' })).toBeNull();
    expect(launchTarget({ id: 't', name: '', shellType: 'bash' })).toBe('BASH');
  });

  it('reads preferences with defaults and bounds', () => {
    const values: Record<string, string> = {
      'zembrik.terminal.fontSize': '30.4',
      'zembrik.terminal.lineHeight': 'abc',
      'zembrik.terminal.scrollback': '500',
      'zembrik.terminal.cursorStyle': 'blink',
      'zembrik.terminal.cursorBlink': '0',
      'zembrik.terminal.backgroundOpacity': '0.5',
      'zembrik.terminal.fontFamily': '  ',
    };
    const prefs = readTerminalPreferences({ getItem: (key) => values[key] ?? null });
    expect(prefs).toMatchObject({
      fontSize: 24, lineHeight: 1, scrollback: 1000, cursorStyle: 'bar', cursorBlink: false, backgroundOpacity: 0.5,
    });
    expect(prefs.fontFamily).toContain('Consolas');
    expect(backgroundWithOpacity('#0A141e', 0.5)).toBe('rgba(10, 20, 30, 0.5)');
    expect(backgroundWithOpacity('#0a141e', 1)).toBe('#0a141e');
  });
});
