import { createContext, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { CATALOGUES } from './catalogues';
import { browserLanguages, effectiveLanguage, normalizeLanguage, SUPPORTED_LANGUAGES, type Locale } from './locales';
import { createTranslate, type Translate } from './translate';

export interface TranslationContext {
  t: Translate;
  /** The setting as read: "system" or a language tag. */
  language: string;
  effectiveLanguage: Locale;
  supportedLanguages: readonly Locale[];
  setLanguage(language: string): void;
}

const Context = createContext<TranslationContext | null>(null);

export interface LanguageProviderProps {
  language: unknown;
  onLanguageChange?: (language: string) => void;
  children: ReactNode;
}

export function LanguageProvider({ language, onLanguageChange, children }: LanguageProviderProps) {
  const setting = normalizeLanguage(language);
  const value = useMemo<TranslationContext>(() => {
    const locale = effectiveLanguage(setting, browserLanguages(navigator));
    return {
      t: createTranslate(CATALOGUES, locale),
      language: setting,
      effectiveLanguage: locale,
      supportedLanguages: SUPPORTED_LANGUAGES,
      setLanguage: (next) => onLanguageChange?.(next),
    };
  }, [setting, onLanguageChange]);
  // Screen readers and font choice read the page's language from its root element.
  const locale = value.effectiveLanguage;
  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useTranslation(): TranslationContext {
  const context = useContext(Context);
  if (!context) throw new Error('useTranslation: no LanguageProvider above this view');
  return context;
}
