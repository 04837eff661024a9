import { THEME_CYCLE } from '../../model/themes';

export interface PaletteEntry {
  id: string;
  title: string;
  subtitle?: string;
  shortcut?: string;
  keywords?: readonly string[];
  disabled?: boolean;
  run(): void;
}

/** Entries whose id, title, subtitle, shortcut and keywords contain the trimmed, lower-cased query. */
export function filterEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...entries];
  return entries.filter((entry) =>
    [entry.id, entry.title, entry.subtitle ?? '', entry.shortcut ?? '', ...(entry.keywords ?? [])]
      .join(' ')
      .toLowerCase()
      .includes(wanted),
  );
}

/** The theme after `theme` in the cycle; an unknown theme goes to light. */
export function nextTheme(theme: string): (typeof THEME_CYCLE)[number] {
  const at = THEME_CYCLE.indexOf(theme as (typeof THEME_CYCLE)[number]);
  return at < 0 ? 'light' : THEME_CYCLE[(at + 1) % THEME_CYCLE.length];
}
