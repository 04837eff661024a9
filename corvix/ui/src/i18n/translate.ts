import type { Locale } from './locales';
import { FALLBACK_LOCALE } from './locales';

export type CatalogueGroup = { readonly [key: string]: string | CatalogueGroup };
export type Catalogue = CatalogueGroup;

const PLACEHOLDER = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

/** Fills {{name}} from a single object argument, else {{0}}, {{1}}… by position; missing values stay as written. */
export function interpolate(text: string, args: readonly unknown[]): string {
  if (args.length === 0) return text;
  const named = args.length === 1 && typeof args[0] === 'object' && args[0] !== null;
  const values = (named ? args[0] : args) as Record<string, unknown>;
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    const value = values[name];
    return value === null || value === undefined ? placeholder : String(value);
  });
}

function find(catalogue: Catalogue, key: string): string | CatalogueGroup | undefined {
  let node: string | CatalogueGroup | undefined = catalogue;
  for (const part of key.split('.')) {
    if (typeof node !== 'object') return undefined;
    node = node[part];
  }
  return node;
}

export interface Translate {
  /** A path that names a group of texts gives the group itself. */
  (key: 'language.options'): CatalogueGroup;
  (key: string, ...args: unknown[]): string;
}

export function createTranslate(catalogues: Record<Locale, Catalogue>, locale: Locale): Translate {
  return ((key: string, ...args: unknown[]) => {
    const value = find(catalogues[locale], key) ?? find(catalogues[FALLBACK_LOCALE], key);
    if (value === undefined) return key;
    return typeof value === 'string' ? interpolate(value, args) : value;
  }) as Translate;
}
