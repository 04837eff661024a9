import { describe, expect, it } from 'vitest';

// Symbols and pictographs come from whatever fonts a machine has, and show as
// boxes where none holds them: icons are drawn (components/Icon.tsx). The four
// plain arrows are in every text font; texts of the catalogues are words.
const FONT_DEPENDENT = /[\u2194-\u2BFF\u{1F000}-\u{1FAFF}]/u;
const SOURCES = import.meta.glob<string>(
  ['./**/*.{ts,tsx}', '!./**/*.test.{ts,tsx}', '!./i18n/catalogues/**'],
  { query: '?raw', import: 'default', eager: true },
);

describe('icons', () => {
  it('draws none from a font', () => {
    expect(Object.keys(SOURCES)).toContain('./components/Icon.tsx');
    const found = Object.entries(SOURCES).flatMap(([path, text]) =>
      text.split('\n').flatMap((line, index) => (FONT_DEPENDENT.test(line) ? [`${path}:${index + 1}: ${line.trim()}`] : [])),
    );
    expect(found).toEqual([]);
  });
});
