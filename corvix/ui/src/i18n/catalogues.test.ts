import { describe, expect, it } from 'vitest';
import { CATALOGUES } from './catalogues';
import type { Catalogue } from './translate';

function paths(node: Catalogue, prefix = ''): Map<string, string> {
  const found = new Map<string, string>();
  for (const [key, value] of Object.entries(node)) {
    const path = prefix + key;
    if (typeof value === 'string') found.set(path, value);
    else paths(value, `${path}.`).forEach((text, inner) => found.set(inner, text));
  }
  return found;
}

const en = paths(CATALOGUES['en-US']);
const zh = paths(CATALOGUES['zh-CN']);
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([\w.-]+)\s*\}\}/g)].map((match) => match[1]).sort();

describe('catalogues', () => {
  it('en-US and zh-CN hold the same keys, each with a real text', () => {
    expect([...zh.keys()].sort()).toEqual([...en.keys()].sort());
    for (const [key, text] of [...en, ...zh]) expect(text.trim(), key).not.toBe('');
  });

  it('give both languages of a key the same placeholders', () => {
    for (const [key, text] of en) expect(placeholders(zh.get(key)!), key).toEqual(placeholders(text));
  });

  it('hold every key of the sections the front end shell uses', () => {
    const SECTION_SIZES: Record<string, number> = {
      app: 6, titleBar: 4, tabBar: 28, welcome: 24, commandPalette: 44, confirmDialog: 6, keybindings: 20,
      appClose: 6, appSettings: 194, theme: 7, language: 7, help: 37, update: 7, announcement: 2, common: 2,
      terminal: 90, compose: 14, quickCmd: 10, sessionActivity: 2, cmdAliases: 9, replay: 12, rdp: 20,
    };
    for (const [section, size] of Object.entries(SECTION_SIZES)) {
      expect([...en.keys()].filter((key) => key.startsWith(`${section}.`)), section).toHaveLength(size);
    }
  });

  it('give the smaller catalogues only keys that en-US has', () => {
    for (const locale of ['de-DE', 'es-ES', 'ja-JP', 'ko-KR'] as const) {
      for (const key of paths(CATALOGUES[locale]).keys()) expect(en.has(key), `${locale} ${key}`).toBe(true);
    }
  });

  it.each([
    ['tabBar.shellDesk', 'Zembrik Desktop', 'Zembrik桌面'],
    ['tabBar.contextDelete', 'Delete Tab Permanently', '永久删除标签'],
    ['confirmDialog.removeConnected', '"{{name}}" is still connected. Removing it will close the session. Continue?', '「{{name}}」还在连接中，移除会断开这个会话。确定继续吗？'],
    ['terminal.sshHostKeyConfirm', 'The SSH server presented this host key fingerprint:\n\n{{fingerprint}}\n\nTrust this fingerprint and reconnect?', 'SSH 服务器提供了以下主机密钥指纹：\n\n{{fingerprint}}\n\n是否信任此指纹并重新连接？'],
    ['terminal.processExited', '\r\n\x1b[33m[Process exited]\x1b[0m\r\n', '\r\n\x1b[33m[进程已退出]\x1b[0m\r\n'],
    ['terminal.startFailed', '\r\n\x1b[31m[Failed to start shell]\x1b[0m\r\n', '\r\n\x1b[31m[启动 Shell 失败]\x1b[0m\r\n'],
    ['appSettings.keybindConflict', 'Conflicts with "{{name}}" — the old binding was removed', '与「{{name}}」冲突，已解除原绑定'],
    ['settings.shellSsh', 'SSH Remote', 'SSH 远程'],
    ['groups.recentConnections', 'Recent Connections', '最近连接'],
    ['language.options.system', 'Follow system', '跟随系统'],
    ['rdp.noArea', 'Could not determine the display area. Resize the window and try again.', '无法确定显示区域，请调整窗口大小后重试'],
    ['login.scanHint', 'Scan with WeChat → Scan (not the phone camera)', '请用微信「扫一扫」扫描（不要用手机相机）'],
    ['sync.pullOkKept', 'Downloaded and restored — {{count}} local-only item(s) kept', '下载并恢复成功，云端没有的 {{count}} 条本地内容已保留'],
    ['sync.unlockOk', 'PIN verified. This machine is connected — you can download your data now.', 'PIN 码已验证，已接入这台设备 —— 现在可以点「从云端下载」恢复数据。'],
  ])('%s reads as the system writes it', (key, english, chinese) => {
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });
});
