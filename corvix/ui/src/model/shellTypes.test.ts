import { describe, expect, it } from 'vitest';
import { platformOf, SHELL_TYPES, shellTypesOffered } from './shellTypes';

const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0 Mobile Safari/537.36',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0 Safari/537.36 Edg/125.0',
};

describe('kinds offered for new tabs', () => {
  const CASES: [string, string, string, string[]][] = [
    ['Linux (WebKitGTK)', UA.linux, 'linux', ['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp']],
    ['headless Chromium on Linux', 'Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/130.0 Safari/537.36', 'linux', ['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp']],
    ['Android, which also says Linux', UA.android, 'android', ['ssh', 'ftp', 'ftps']],
    ['macOS', UA.mac, 'macos', ['zsh', 'bash', 'ssh', 'ftp', 'ftps', 'rdp']],
    ['Windows', UA.windows, 'windows', ['cmd', 'powershell', 'wsl', 'ssh', 'ftp', 'ftps', 'rdp']],
    ['an unknown engine, as Windows', '', 'windows', ['cmd', 'powershell', 'wsl', 'ssh', 'ftp', 'ftps', 'rdp']],
    ['a lower-case token', 'custom linux shell', 'linux', ['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp']],
  ];

  it.each(CASES)('%s', (_, userAgent, platform, kinds) => {
    expect(platformOf(userAgent)).toBe(platform);
    expect(shellTypesOffered(userAgent)).toEqual(kinds);
  });

  it('never offers desk tabs', () => {
    for (const userAgent of Object.values(UA)) expect(shellTypesOffered(userAgent)).not.toContain('desk');
  });
});

describe('shell type table', () => {
  it('names a new desk tab the same in every language and has no settings label for it', () => {
    expect(SHELL_TYPES.desk.displayName).toBe('Zembrik桌面');
    expect(SHELL_TYPES.desk.settingsLabelKey).toBeNull();
  });
});
