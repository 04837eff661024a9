import { describe, expect, it } from 'vitest';
import indexHtml from '../index.html?raw';

// The native side sends a policy header too; the effective policy is the
// intersection of both, so frames are held to the QR sign-in host here.
const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: https:; connect-src 'self' corvix://localhost http://127.0.0.1:* https: ws: wss:; " +
  "frame-src https://open.weixin.qq.com";

const page = new DOMParser().parseFromString(indexHtml, 'text/html');

describe('index page', () => {
  it('declares Chinese and carries exactly the content security policy', () => {
    expect(page.documentElement.lang).toBe('zh-CN');
    const policy = page.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content');
    expect(policy).toBe(POLICY);
  });

  it('has no inline script and shows the splash until the front end mounts', () => {
    expect([...page.querySelectorAll('script')].every((script) => script.src !== '' && script.text.trim() === '')).toBe(true);
    expect(page.querySelector('#root .splash')?.textContent?.trim()).toBe('ZembrikShell 启动中...');
  });
});
