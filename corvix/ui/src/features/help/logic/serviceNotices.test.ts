import { beforeEach, describe, expect, it } from 'vitest';
import {
  announcementSignature,
  changelogFor,
  installFailure,
  markAnnouncementRead,
  READ_SIGNATURE_KEY,
  shouldShowAnnouncement,
  updateActions,
} from './serviceNotices';

describe('update bar', () => {
  it.each([
    ['', '', ['dismiss']],
    ['https://x/setup.exe', '', ['install', 'dismiss']],
    ['', 'https://x/download', ['download', 'dismiss']],
    ['https://x/setup.exe', 'https://x/download', ['install', 'openDownloadPage', 'dismiss']],
  ])('installer %j and download %j give %j', (installerUrl, downloadUrl, actions) => {
    expect(updateActions({ installerUrl, downloadUrl })).toEqual(actions);
  });

  it('shows the Chinese change log only for zh-CN', () => {
    const info = { changelogZh: '修复', changelogEn: 'fixes' };
    expect([changelogFor(info, 'zh-CN'), changelogFor(info, 'ja-JP'), changelogFor(info, 'en-US')]).toEqual(['修复', 'fixes', 'fixes']);
  });

  it('cuts a long failure to 300 characters in the status, keeping it whole in the log line', () => {
    const message = `  ${'x'.repeat(400)} `;
    const { status, logLine } = installFailure('Failed.', message);
    expect(status).toBe(`Failed.（${'x'.repeat(300)}）`);
    expect(logLine).toBe(`[update] 安装失败: ${'x'.repeat(400)}`);
    expect(installFailure('Failed.', '  ')).toEqual({ status: 'Failed.', logLine: '[update] 安装失败: (无详情)' });
  });
});

describe('announcement signature', () => {
  beforeEach(() => localStorage.clear());
  const first = { enabled: true, title: 'T', content: 'C', updatedAt: '2026-01-01' };
  const second = { ...first, updatedAt: '2026-02-01' };

  it('joins title, content and updatedAt with NUL characters', () => {
    expect(announcementSignature(first)).toBe('T\u0000C\u00002026-01-01');
  });

  it('shows each announcement until read; reading the second brings the first back', () => {
    expect(shouldShowAnnouncement(first, localStorage)).toBe(true);
    markAnnouncementRead(first, localStorage);
    expect(shouldShowAnnouncement(first, localStorage)).toBe(false);
    expect(shouldShowAnnouncement(second, localStorage)).toBe(true);
    markAnnouncementRead(second, localStorage);
    expect(shouldShowAnnouncement(first, localStorage)).toBe(true);
    expect(localStorage.getItem(READ_SIGNATURE_KEY)).toBe(announcementSignature(second));
  });

  it('never shows a disabled one', () => {
    expect(shouldShowAnnouncement({ ...first, enabled: false }, localStorage)).toBe(false);
  });
});
