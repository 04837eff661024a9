import { describe, expect, it } from 'vitest';
import { effectiveLanguage, resolveLocale } from './locales';

describe('locale of a language tag', () => {
  it.each([
    ['zh-CN', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh-TW', 'zh-CN'],
    ['zh-Hans-CN', 'zh-CN'],
    ['en-GB', 'en-US'],
    ['ja', 'ja-JP'],
    ['ko_KR', 'ko-KR'],
    ['DE-at', 'de-DE'],
    ['fr-FR', null],
    ['', null],
  ])('%j resolves to %j', (tag, locale) => expect(resolveLocale(tag)).toBe(locale));
});

describe('effective language', () => {
  it.each([
    ['system, the first preferred language that resolves', 'system', ['fr-FR', 'de-AT'], 'de-DE'],
    ['system, nothing resolves', 'system', ['fr-FR'], 'en-US'],
    ['an empty setting as system', '', ['ja'], 'ja-JP'],
    ['the stored short form zh', 'zh', ['en-US'], 'zh-CN'],
    ['a setting that does not resolve', 'pt-BR', ['zh-CN'], 'en-US'],
    ['a chosen locale over the preferences', 'ko-KR', ['zh-CN'], 'ko-KR'],
  ])('%s', (_, setting, preferred, expected) => {
    expect(effectiveLanguage(setting, preferred)).toBe(expected);
  });
});
