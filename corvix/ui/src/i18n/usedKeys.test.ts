import { describe, expect, it } from 'vitest';
import { CATALOGUES } from './catalogues';
import type { Catalogue } from './translate';

// Every literal key the views look up has a text in both complete catalogues.

const SOURCES = import.meta.glob(['../{features,shell,components}/**/*.{ts,tsx}', '!../**/*.test.*'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const lookup = (catalogue: Catalogue, key: string) =>
  key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], catalogue);

const KEY = /['"`]((?:app|titleBar|tabBar|welcome|commandPalette|confirmDialog|keybindings|appClose|appSettings|theme|language|help|update|announcement|common|groups|config|login|sync|mobile|rdp|placeholder|sessionActivity|compose|cmdAliases|terminal|sshAuthPrompt|sshHostKeyChanged|sftp|transferCenter|batchExec)\.[A-Za-z][\w.-]*)['"`]/g;

describe('catalogue keys used by the views', () => {
  const keys = new Set(Object.values(SOURCES).flatMap((source) => [...source.matchAll(KEY)].map((m) => m[1])));

  it('are found in the source', () => {
    expect(keys.size).toBeGreaterThan(150);
  });

  it.each(['en-US', 'zh-CN'] as const)('all have a text in %s', (locale) => {
    const missing = [...keys].filter((key) => typeof lookup(CATALOGUES[locale], key) !== 'string');
    expect(missing).toEqual([]);
  });
});
