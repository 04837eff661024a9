import { describe, expect, it } from 'vitest';
import { DEFAULT_CMD_ALIASES } from './cmdAliasDefaults';
import {
  defaultAliasSettings,
  normalizeAliasSettings,
  normalizeLanguage,
  normalizeRecording,
  normalizeRecordingStatus,
  normalizeSessionLog,
} from './settingsNormalizers';

const DEFAULT_IDS = ['clear', 'ls', 'll', 'la', 'pwd', 'cat', 'grep', 'which', 'open', 'aliases'];

describe('alias settings', () => {
  it('holds the ten defaults, switched on, in table order', () => {
    const settings = defaultAliasSettings();
    expect(settings.enabled).toBe(true);
    expect(settings.aliases.map((alias) => alias.id)).toEqual(DEFAULT_IDS);
    expect(settings.aliases[1]).toEqual({ id: 'ls', name: 'ls', command: 'dir $*', enabled: true, description: 'List files' });
  });

  it('hands out copies, never the shared table', () => {
    defaultAliasSettings().aliases[0].command = 'changed';
    expect(DEFAULT_CMD_ALIASES[0].command).toBe('cls');
  });

  it.each([[undefined], [null], [{ enabled: false }], [{ aliases: 'ls' }]])('gives the defaults for %j', (settings) => {
    expect(normalizeAliasSettings(settings)).toEqual(defaultAliasSettings());
  });

  it('fills a default slot from an alias without id, by its trimmed lower-cased name', () => {
    const result = normalizeAliasSettings({ enabled: true, aliases: [{ id: '', name: ' LS ', command: ' dir /w ' }] });
    expect(result.aliases[1]).toEqual({ id: 'ls', name: 'LS', command: 'dir /w', enabled: true, description: 'List files' });
    expect(result.aliases).toHaveLength(10);
  });

  it('keeps a switched-off default off, and the stored switch', () => {
    const result = normalizeAliasSettings({
      enabled: false,
      aliases: [{ id: 'grep', name: 'grep', command: 'findstr $*', enabled: false }],
    });
    expect(result.enabled).toBe(false);
    expect(result.aliases.find((alias) => alias.id === 'grep')?.enabled).toBe(false);
  });

  it('appends own aliases after the defaults; only ids match, case-sensitively', () => {
    const result = normalizeAliasSettings({
      aliases: [
        { id: 'LS', name: 'LS', command: 'dir' },
        { id: 'gs', name: 'gs', command: 'git status', description: 'Git status' },
      ],
    });
    expect(result.aliases.slice(10).map((alias) => alias.id)).toEqual(['LS', 'gs']);
    expect(result.aliases[1].command).toBe('dir $*');
  });

  it('lets the later of two aliases with a default id win', () => {
    const result = normalizeAliasSettings({
      aliases: [
        { id: 'cat', name: 'cat', command: 'type first' },
        { id: 'cat', name: 'cat', command: 'type second' },
      ],
    });
    expect(result.aliases[5].command).toBe('type second');
    expect(result.aliases).toHaveLength(10);
  });

  it.each([
    ['an empty name', { name: '', command: 'x' }],
    ['a blank command with an ideographic space', { name: 'x', command: '\u3000' }],
    ['a name of no-break spaces', { name: '\u00a0\u00a0', command: 'x' }],
    ['a name that is no text', { name: 5, command: 'x' }],
    ['no object', 'ls'],
  ])('drops an alias with %s', (_, alias) => {
    expect(normalizeAliasSettings({ aliases: [alias] }).aliases).toHaveLength(10);
  });

  it('keeps an empty description and drops one the native record could not read', () => {
    const result = normalizeAliasSettings({
      aliases: [
        { id: 'pwd', name: 'pwd', command: 'cd', description: '' },
        { id: 'x', name: 'x', command: 'y', description: 7 },
      ],
    });
    expect(result.aliases[4].description).toBe('');
    expect(result.aliases[10]).not.toHaveProperty('description');
  });
});

describe('session-log settings', () => {
  it.each([
    ['no settings', undefined, { enabled: true, dir: '', mode: 'all', maxFileMb: 20, redact: true }],
    ['switches off only when exactly false', { enabled: 0, redact: false }, { enabled: true, redact: false }],
    ['a known mode', { mode: 'commands' }, { mode: 'commands' }],
    ['an unknown mode', { mode: 'ALL' }, { mode: 'all' }],
    ['a folder that is no text', { dir: 3 }, { dir: '' }],
    ['size 7.9, rounded down', { maxFileMb: 7.9 }, { maxFileMb: 7 }],
    ['size 0, as the native manager reads it', { maxFileMb: 0 }, { maxFileMb: 1 }],
    ['size 0.5', { maxFileMb: 0.5 }, { maxFileMb: 1 }],
    ['size as digits', { maxFileMb: '64' }, { maxFileMb: 64 }],
    ['a negative size', { maxFileMb: -1 }, { maxFileMb: 20 }],
    ['no size', { maxFileMb: null }, { maxFileMb: 20 }],
    ['a size beyond the native field', { maxFileMb: 1e12 }, { maxFileMb: 4_294_967_295 }],
    ['an infinite size', { maxFileMb: Infinity }, { maxFileMb: 20 }],
  ])('%s', (_, settings, expected) => {
    expect(normalizeSessionLog(settings)).toMatchObject(expected);
  });
});

describe('recording settings', () => {
  it.each([
    ['no settings', undefined, { enabled: true, auto: false, dir: '', maxFileMb: 50 }],
    ['auto only when exactly true', { auto: 'yes' }, { auto: false }],
    ['size 0', { maxFileMb: 0 }, { maxFileMb: 50 }],
    ['size 12.5', { maxFileMb: 12.5 }, { maxFileMb: 12 }],
  ])('%s', (_, settings, expected) => {
    expect(normalizeRecording(settings)).toMatchObject(expected);
  });
});

describe('small normalisers', () => {
  it.each([
    ['zh', 'zh-CN'],
    ['en', 'en-US'],
    ['', 'system'],
    [undefined, 'system'],
    ['pt-BR', 'pt-BR'],
  ])('language %j reads as %s', (stored, expected) => expect(normalizeLanguage(stored)).toBe(expected));

  it.each([
    ['recording', 'recording'],
    ['paused', 'paused'],
    ['stopped', 'off'],
    [null, 'off'],
  ])('recording status %j is %s', (status, expected) => expect(normalizeRecordingStatus(status)).toBe(expected));
});
