import { describe, expect, it } from 'vitest';
import { CATALOGUES } from './catalogues';
import { createTranslate, interpolate } from './translate';

describe('interpolation', () => {
  it.each([
    ['no arguments leave placeholders as written', 'a {{count}}', [], 'a {{count}}'],
    ['one object fills by name', 'a {{ count }} b', [{ count: 3 }], 'a 3 b'],
    ['several arguments fill by position', '{{1}}-{{0}}', ['x', 'y'], 'y-x'],
    ['a single text fills {{0}}', 'tabs: {{0}}', ['a、b'], 'tabs: a、b'],
    ['missing, null and undefined values stay as written', '{{a}} {{b}} {{c}}', [{ a: null, b: undefined }], '{{a}} {{b}} {{c}}'],
    ['null as the only argument fills by position', '{{0}}', [null], '{{0}}'],
    ['names may hold dots and dashes', '{{user.name}} {{x-y}}', [{ 'user.name': 'ann', 'x-y': 0 }], 'ann 0'],
  ])('%s', (_, text, args, expected) => expect(interpolate(text, args)).toBe(expected));
});

describe('lookup', () => {
  const ko = createTranslate(CATALOGUES, 'ko-KR');
  const zh = createTranslate(CATALOGUES, 'zh-CN');
  const en = createTranslate(CATALOGUES, 'en-US');

  it('falls back to the English text for a key the catalogue lacks', () => {
    expect(ko('terminal.recordFailed', { reason: 'x' })).toBe('Cannot start recording: x');
  });

  it('fills the placeholders of a found text', () => {
    expect(zh('app.reloadBlockedTransfer', { count: 3 })).toBe('正在传输 3 个文件，已阻止刷新 —— 刷新会中断传输，并断开全部会话。');
    expect(en('app.reloadBlockedTransfer')).toContain('{{count}} file transfer(s)');
    expect(en('appClose.message', 'web、db')).toBe(
      'The following tabs are marked as "Never Close":\n\nweb、db\n\nClose the application anyway?',
    );
  });

  it('returns the key of a path no catalogue holds', () => {
    expect(zh('nothing.here')).toBe('nothing.here');
    expect(zh('app.emptyTitle.deeper')).toBe('app.emptyTitle.deeper');
  });

  it('returns a group of texts itself', () => {
    expect(ko('language.options')).toMatchObject({ 'ko-KR': '한국어', 'en-US': '영어' });
  });
});
