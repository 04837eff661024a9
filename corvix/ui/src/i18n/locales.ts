export const LOCALES = ['zh-CN', 'en-US', 'de-DE', 'es-ES', 'ja-JP', 'ko-KR'] as const;
export type Locale = (typeof LOCALES)[number];

/** The order of the language pickers, after "system". */
export const SUPPORTED_LANGUAGES: readonly Locale[] = ['en-US', 'zh-CN', 'de-DE', 'es-ES', 'ja-JP', 'ko-KR'];

export const SYSTEM_LANGUAGE = 'system';
export const FALLBACK_LOCALE: Locale = 'en-US';

/** The language setting as stored: empty means "system", and the short forms zh and en are widened. */
export function normalizeLanguage(setting: unknown): string {
  if (typeof setting !== 'string' || setting === '') return SYSTEM_LANGUAGE;
  if (setting === 'zh') return 'zh-CN';
  if (setting === 'en') return 'en-US';
  return setting;
}

/** The catalogue for a language tag: an exact locale name, else the first locale of the same language. */
export function resolveLocale(tag: string): Locale | null {
  const normalized = tag.replace('_', '-');
  const exact = LOCALES.find((locale) => locale === normalized);
  if (exact) return exact;
  const language = normalized.split('-')[0].toLowerCase();
  return SUPPORTED_LANGUAGES.find((locale) => locale.toLowerCase().startsWith(`${language}-`)) ?? null;
}

/** The locale shown for a setting; "system" follows the engine's preferred languages. */
export function effectiveLanguage(setting: unknown, preferred: readonly string[]): Locale {
  const language = normalizeLanguage(setting);
  const candidates = language === SYSTEM_LANGUAGE ? preferred : [language];
  for (const tag of candidates) {
    const locale = resolveLocale(tag);
    if (locale) return locale;
  }
  return FALLBACK_LOCALE;
}

/** The engine's preferred languages in order, then its language. */
export function browserLanguages(nav: Pick<Navigator, 'languages' | 'language'>): string[] {
  return [...(nav.languages ?? []), nav.language].filter((tag): tag is string => typeof tag === 'string');
}
