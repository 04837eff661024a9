import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CATALOGUES } from './catalogues';
import type { Catalogue } from './translate';

// Every literal key the views look up has a text in both complete catalogues.

function files(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return files(path);
    return /\.tsx?$/.test(name) && !name.includes('.test.') ? [path] : [];
  });
}

const lookup = (catalogue: Catalogue, key: string) =>
  key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], catalogue);

const KEY = /['"`]((?:app|titleBar|tabBar|welcome|commandPalette|confirmDialog|keybindings|appClose|appSettings|theme|language|help|update|announcement|common|groups|config|login|sync|mobile|rdp|placeholder|sessionActivity|compose|cmdAliases|terminal)\.[A-Za-z][\w.-]*)['"`]/g;

describe('catalogue keys used by the views', () => {
  const root = join(__dirname, '..', 'views');
  const keys = new Set(files(root).flatMap((file) => [...readFileSync(file, 'utf8').matchAll(KEY)].map((m) => m[1])));

  it('are found in the source', () => {
    expect(keys.size).toBeGreaterThan(150);
  });

  it.each(['en-US', 'zh-CN'] as const)('all have a text in %s', (locale) => {
    const missing = [...keys].filter((key) => typeof lookup(CATALOGUES[locale], key) !== 'string');
    expect(missing).toEqual([]);
  });
});
