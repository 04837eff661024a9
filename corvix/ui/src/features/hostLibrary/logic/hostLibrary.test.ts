import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TabConfig } from '../../../model/types';
import { formFields, newHostForm } from './hostForm';
import {
  createHostLibrary,
  duplicateKey,
  formatOpenedAt,
  groupNames,
  LIBRARY_LIMIT,
  parseTags,
  readStoredEntries,
  searchEntries,
  STORAGE_KEY,
  tabFieldsOf,
  type HostLibraryEntry,
} from './hostLibrary';

/** A credential store in memory behind the three commands. */
function fakeSecrets() {
  const held = new Map<string, string>();
  const api = {
    hostLibrarySecretSet: vi.fn(async (id: string, secret: string, value: string) => {
      if (value === '') held.delete(`${secret}:${id}`);
      else held.set(`${secret}:${id}`, value);
      return null;
    }),
    hostLibrarySecretGet: vi.fn(async (id: string, secret: string) => held.get(`${secret}:${id}`) ?? null),
    hostLibrarySecretDelete: vi.fn(async (id: string) => {
      held.delete(`password:${id}`);
      held.delete(`passphrase:${id}`);
      return null;
    }),
  };
  return { api, held };
}

let clock = 1_750_000_000_000;
function library(secrets = fakeSecrets()) {
  return { lib: createHostLibrary({ storage: localStorage, secrets: secrets.api, now: () => ++clock }), secrets };
}
const stored = () => localStorage.getItem(STORAGE_KEY) ?? '';
const sshTab = (id: string, members: Partial<TabConfig>): TabConfig => ({ id, name: id, shellType: 'ssh', ...members });

beforeEach(() => localStorage.clear());

describe('reading the stored list', () => {
  it.each([
    ['no item', null],
    ['text that is not JSON', '{oops'],
    ['JSON that is not a list', '{"id":"x","host":"h"}'],
  ])('%s gives an empty library', (_, text) => {
    if (text !== null) localStorage.setItem(STORAGE_KEY, text);
    expect(readStoredEntries(localStorage)).toEqual([]);
  });

  it('drops entries without a text id or host and normalises the others', () => {
    localStorage.setItem(
      STORAGE_KEY,
      JSON.stringify([7, null, { id: 1, host: 'h' }, { id: 'a' }, { id: 'b', host: '  ', name: ' ' }, { id: 'c', host: ' h ', port: -1, tags: 'x', extra: 1 }, { id: 'd', host: 'h2', port: 2222, tags: ['', 'web'], user: ' u ' }]),
    );
    expect(readStoredEntries(localStorage)).toEqual([
      { id: 'b', host: '', name: 'unnamed', user: '', group: '', port: 22, tags: [] },
      { id: 'c', host: 'h', name: 'h', user: '', group: '', port: 22, tags: [], extra: 1 },
      { id: 'd', host: 'h2', name: 'h2', user: 'u', group: '', port: 2222, tags: ['web'] },
    ]);
  });
});

describe('library operations', () => {
  it('adds entries first with a host id, updates, removes and moves an opened entry to the front', async () => {
    const { lib } = library();
    const first = await lib.add({ host: 'one', authMethod: 'password' });
    const second = await lib.add({ host: 'two', authMethod: 'password' });
    expect(first.id).toMatch(/^host-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(lib.entries().map((entry) => entry.host)).toEqual(['two', 'one']);
    await lib.update(first.id, { name: ' renamed ', favorite: true });
    expect(lib.entries()[1]).toMatchObject({ id: first.id, name: 'renamed', favorite: true, createdAt: first.createdAt });
    await lib.update('host-none-000000', { name: 'x' });
    await lib.markOpened(first.id);
    expect(lib.entries().map((entry) => entry.host)).toEqual(['one', 'two']);
    expect(lib.entries()[0].lastConnectedAt).toBeGreaterThan(first.createdAt);
    await lib.remove([second.id]);
    expect(lib.entries().map((entry) => entry.id)).toEqual([first.id]);
  });

  it('keeps secrets out of local storage, one credential per secret and entry', async () => {
    const { lib, secrets } = library();
    const entry = await lib.add({ host: 'h', authMethod: 'key', password: 'pw', passphrase: 'pp', privateKeyPath: '/k' });
    expect(stored()).not.toMatch(/password|passphrase|"pw"|"pp"/);
    expect([...secrets.held]).toEqual([[`password:${entry.id}`, 'pw'], [`passphrase:${entry.id}`, 'pp']]);
    await lib.update(entry.id, { password: '' });
    expect(secrets.held.has(`password:${entry.id}`)).toBe(false);

    const reopened = createHostLibrary({ storage: localStorage, secrets: secrets.api });
    expect((await reopened.load())[0]).toMatchObject({ password: '', passphrase: 'pp' });
    await reopened.remove([entry.id]);
    expect(secrets.held.size).toBe(0);
    expect(secrets.api.hostLibrarySecretDelete).toHaveBeenCalledWith(entry.id);
  });

  it('moves secrets of an older stored list into the credential store at the next save', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify([{ id: 'host-abc-123456', host: 'h', password: 'old', passphrase: 'phrase' }]));
    const { lib, secrets } = library();
    expect((await lib.load())[0].password).toBe('old');
    await lib.add({ host: 'other' });
    expect(stored()).not.toMatch(/password|passphrase/);
    expect(secrets.held.get('password:host-abc-123456')).toBe('old');
    expect(lib.entries()[1]).toMatchObject({ password: 'old', passphrase: 'phrase' });
  });

  it('never deletes a secret it could not read or never read', async () => {
    const { lib, secrets } = library();
    const entry = await lib.add({ host: 'h', password: 'pw' });
    const failing = { ...secrets.api, hostLibrarySecretGet: vi.fn(async () => Promise.reject('locked')) };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const unreadable = createHostLibrary({ storage: localStorage, secrets: failing });
    await unreadable.load();
    await unreadable.markOpened(entry.id);
    const unread = createHostLibrary({ storage: localStorage, secrets: secrets.api });
    await unread.update(entry.id, { name: 'renamed' });
    expect(secrets.held.get(`password:${entry.id}`)).toBe('pw');
  });

  it('keeps the first 500 entries: one more drops the last and its secrets', async () => {
    const full = Array.from({ length: LIBRARY_LIMIT }, (_, i) => ({ id: `host-a-${String(i).padStart(6, '0')}`, host: `h${i}` }));
    localStorage.setItem(STORAGE_KEY, JSON.stringify(full));
    const { lib, secrets } = library();
    const result = await lib.importFromTabs([sshTab('t', { sshHost: 'new' })]);
    expect(result).toEqual({ added: 1, skipped: 0 });
    const hosts = lib.entries().map((entry) => entry.host);
    expect(hosts).toHaveLength(LIBRARY_LIMIT);
    expect(hosts[0]).toBe('new');
    expect(hosts).not.toContain(`h${LIBRARY_LIMIT - 1}`);
    expect(secrets.api.hostLibrarySecretDelete).toHaveBeenCalledWith(`host-a-${String(LIBRARY_LIMIT - 1).padStart(6, '0')}`);
  });

  it('imports ssh tabs once: duplicates by user, host and port without regard to case; other kinds are not counted', async () => {
    const { lib } = library();
    const tabs = [
      sshTab('a', { sshHost: 'Host.example', sshUser: 'Root', sshPort: 22 }),
      sshTab('b', { sshHost: 'host.EXAMPLE', sshUser: 'root' }),
      sshTab('c', { sshHost: '' }),
      { id: 'd', name: 'd', shellType: 'bash' } as TabConfig,
      sshTab('e', { sshHost: 'jump', sshJumpHost: 'b1', sshJumpPort: 2200, sshJumpUser: 'j', sshAuthMethod: 'key', sshPassphrase: 'pp' }),
    ];
    expect(await lib.importFromTabs(tabs)).toEqual({ added: 2, skipped: 1 });
    expect(lib.entries().map((entry) => entry.name)).toEqual(['a', 'e']);
    expect(lib.entries()[1]).toMatchObject({ jumpHost: 'b1', jumpPort: 2200, jumpUser: 'j', authMethod: 'key', passphrase: 'pp' });
    expect(await lib.importFromTabs(tabs)).toEqual({ added: 0, skipped: 3 });
    expect(stored()).not.toMatch(/passphrase/);
  });

  it('imports ~/.ssh/config hosts, skipping wildcards, blanks and duplicates', async () => {
    const { lib } = library();
    const hosts = [
      { host: '*', host_name: null, user: null, port: null, identity_file: null, proxy_jump: null },
      { host: 'web', host_name: 'web.example', user: ' deploy ', port: 2222, identity_file: ' /home/u/.ssh/id_web ', proxy_jump: ' bastion ' },
      { host: 'plain', host_name: '', user: null, port: 0, identity_file: '  ', proxy_jump: null },
      { host: 'again', host_name: 'WEB.example', user: 'deploy', port: 2222, identity_file: null, proxy_jump: null },
      { host: 'db?', host_name: null, user: null, port: null, identity_file: null, proxy_jump: null },
      'garbage',
    ];
    expect(await lib.importFromSshConfig(hosts)).toEqual({ added: 2, skipped: 4 });
    expect(lib.entries()).toMatchObject([
      { name: 'web', host: 'web.example', port: 2222, user: 'deploy', authMethod: 'key', privateKeyPath: '/home/u/.ssh/id_web', jumpHost: 'bastion' },
      { name: 'plain', host: 'plain', port: 22, user: '', authMethod: 'password', privateKeyPath: '', jumpHost: '' },
    ]);
    expect(await lib.importFromSshConfig({ not: 'a list' })).toEqual({ added: 0, skipped: 0 });
  });
});

describe('search, groups, tags and tab fields', () => {
  const entry = (members: Partial<HostLibraryEntry>): HostLibraryEntry => ({
    id: 'host-x-000000', name: 'n', host: 'h', port: 22, user: '', authMethod: 'password', group: '', tags: [], createdAt: 0, updatedAt: 0, ...members,
  });

  it('searches name, host, user, group and tags without regard to case', () => {
    const list = [entry({ name: 'Web' }), entry({ host: 'db.internal' }), entry({ tags: ['Prod', 'eu'] }), entry({ group: 'Lab' })];
    expect(searchEntries(list, '  PROD ')).toEqual([list[2]]);
    expect(searchEntries(list, 'lab')).toEqual([list[3]]);
    expect(searchEntries(list, '')).toHaveLength(4);
    expect(groupNames([entry({ group: 'b' }), entry({ group: '' }), entry({ group: 'a' }), entry({ group: 'b' })])).toEqual(['a', 'b']);
  });

  it('splits tags at ASCII and full-width commas and white space', () => {
    expect(parseTags(['web, prod，eu  db'])).toEqual(['web', 'prod', 'eu', 'db']);
  });

  it('a form with a blank address saves nothing; an empty name takes the address', () => {
    expect(formFields({ ...newHostForm(), host: '   ' })).toBeNull();
    expect(formFields({ ...newHostForm(), host: ' h ', port: 0, tags: 'a，b' })).toMatchObject({ name: 'h', host: 'h', port: 22, tags: ['a', 'b'] });
  });

  it('gives a key entry an empty tab password, whatever the entry holds', () => {
    const fields = tabFieldsOf(entry({ authMethod: 'key', password: 'pw', passphrase: 'pp', privateKeyPath: '/k', jumpPort: 0 }));
    expect(fields).toMatchObject({ sshPassword: '', sshPassphrase: 'pp', sshPrivateKeyPath: '/k', sshJumpHost: '', sshJumpUser: '', sshAgentForward: false });
    expect(fields.sshJumpPort).toBeUndefined();
    expect(tabFieldsOf(entry({ password: 'pw', passphrase: 'pp' }))).toMatchObject({ sshPassword: 'pw', sshPassphrase: '' });
  });

  it('formats the last-opened time in local time, or none', () => {
    expect(formatOpenedAt(new Date(2026, 0, 5, 7, 3).getTime())).toBe('2026-01-05 07:03');
    expect([formatOpenedAt(undefined), formatOpenedAt(Number.NaN)]).toEqual([null, null]);
  });

  it('compares duplicate keys in lower case with port 22 for none', () => {
    expect(duplicateKey({ user: ' Root ', host: 'H', port: 0 })).toBe('root@h:22');
  });
});
