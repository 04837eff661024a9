import { describe, expect, it } from 'vitest';
import { iconKind, nextSort, sizeText, sortEntries, typeOf, visibleRemote, type RemoteEntry } from './entries';
import { customCommandLine, folderNameToCreate, renameVerdict, shellQuote, targetPath } from './names';
import { isDriveRoot, isSafeEntryName, localJoin, localParent, remoteJoin, remoteParent } from './paths';
import { octalText, ownerRequest, propertiesChanged, toggleBit } from './permissions';
import { clampSpeedLimit, rememberRemotePath, speedLabel } from './preferences';
import { createProgressGate, panePercent } from './progress';
import { syncPreview } from './syncPreview';

const remote = (name: string, members: Partial<RemoteEntry> = {}): RemoteEntry => ({
  name, is_dir: false, size: 0, modified: null, permissions: null, owner: null, ...members,
});

describe('paths', () => {
  it.each([
    ['/', 'a', '/a'],
    ['/home', 'a', '/home/a'],
    ['/home/', 'a', '/home/a'],
  ])('remote join %s + %s', (folder, name, joined) => expect(remoteJoin(folder, name)).toBe(joined));

  it.each([
    ['/home', '/'],
    ['/', '/'],
    ['', '/'],
    ['/home/u/', '/home'],
    ['/a/b/c', '/a/b'],
    ['relative', '/'],
  ])('remote parent of %j is %j', (path, parent) => expect(remoteParent(path)).toBe(parent));

  it.each([
    ['/home/u', 'f', '/home/u/f'],
    ['/', 'f', '/f'],
    ['C:\\Users', 'f', 'C:\\Users\\f'],
    ['C:\\', 'f', 'C:\\f'],
  ])('local join %s + %s', (folder, name, joined) => expect(localJoin(folder, name)).toBe(joined));

  it.each([
    ['/home/u/', '/home'],
    ['/home', '/'],
    ['C:\\Users', 'C:\\'],
    ['C:\\Users\\me\\', 'C:\\Users'],
  ])('local parent of %j is %j', (path, parent) => expect(localParent(path)).toBe(parent));

  it('knows drive roots', () => {
    expect(['C:', 'C:\\', 'd:/'].map(isDriveRoot)).toEqual([true, true, true]);
    expect(['C:\\x', '/', 'CC:'].map(isDriveRoot)).toEqual([false, false, false]);
  });

  it.each([
    ['notes.txt', true], ['..a', true], ['', false], ['.', false], ['..', false],
    ['a/b', false], ['/etc', false], ['a\\b', false], ['a\0b', false],
  ])('a server name %j is safe: %s', (name, safe) => expect(isSafeEntryName(name)).toBe(safe));
});

describe('rows', () => {
  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048576, '1.0 MB'], [1073741824, '1.00 GB'], [5.5 * 1073741824, '5.50 GB'],
  ])('size %d reads %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    ['photo.JPG', false, 'image'], ['main.rs', false, 'code'], ['a.tar.gz', false, 'archive'], ['x.AppImage', false, 'exec'],
    ['song.flac', false, 'audio'], ['clip.mkv', false, 'video'], ['read.md', false, 'doc'], ['t.csv', false, 'sheet'],
    ['d.sqlite3', false, 'db'], ['f.woff2', false, 'font'], ['id.pub', false, 'key'], ['.bashrc', false, 'file'],
    ['name.', false, 'file'], ['Makefile', false, 'file'], ['odd.xyz', false, 'file'], ['src.js', true, 'folder'],
  ])('%s (folder %s) has the icon %s', (name, isDir, kind) => expect(iconKind(name, isDir)).toBe(kind));

  it('gives types: folders empty, no extension none', () => {
    expect([typeOf('a.tar.gz', false), typeOf('README', false), typeOf('.env', false), typeOf('d.x', true)]).toEqual(['GZ', null, null, '']);
  });

  it('hides dot names only', () => {
    expect(visibleRemote([remote('.profile'), remote('profile.')], false).map((e) => e.name)).toEqual(['profile.']);
    expect(visibleRemote([remote('.profile')], true)).toHaveLength(1);
  });
});

describe('sorting', () => {
  const list = [
    remote('file10', { size: 5 }), remote('File2', { size: 5 }), remote('big', { size: 9 }),
    remote('dir', { is_dir: true }), remote('Émile', { size: 1 }), remote('zed', { is_dir: true }),
  ];
  const names = (field: Parameters<typeof nextSort>[1], direction: 'asc' | 'desc') =>
    sortEntries(list, { field, direction }).map((entry) => entry.name);

  it.each([
    ['name', 'asc', ['dir', 'zed', 'big', 'Émile', 'File2', 'file10']],
    ['name', 'desc', ['zed', 'dir', 'file10', 'File2', 'Émile', 'big']],
    ['size', 'asc', ['dir', 'zed', 'Émile', 'File2', 'file10', 'big']],
    ['size', 'desc', ['zed', 'dir', 'big', 'file10', 'File2', 'Émile']],
  ] as const)('by %s %s', (field, direction, expected) => expect(names(field, direction)).toEqual(expected));

  it('puts missing permissions and owners last, then by name', () => {
    const entries = [remote('b'), remote('a', { owner: 'root' }), remote('c', { owner: 'alice' })];
    expect(sortEntries(entries, { field: 'owner', direction: 'asc' }).map((e) => e.name)).toEqual(['c', 'a', 'b']);
  });

  it('sorts by modified seconds, missing as 0', () => {
    const entries = [remote('x', { modified: '200' }), remote('y', { modified: 'bad' }), remote('w', { modified: '100' })];
    expect(sortEntries(entries, { field: 'modified', direction: 'asc' }).map((e) => e.name)).toEqual(['y', 'w', 'x']);
  });

  it('flips the active head, starts others ascending', () => {
    expect(nextSort({ field: 'name', direction: 'asc' }, 'name')).toEqual({ field: 'name', direction: 'desc' });
    expect(nextSort({ field: 'name', direction: 'desc' }, 'size')).toEqual({ field: 'size', direction: 'asc' });
  });
});

describe('sync preview', () => {
  const local = (name: string, size: number, modified: string, isDir = false) => ({ name, size, modified, is_dir: isDir, path: `/l/${name}`, is_hidden: false });
  it('lists missing, size and newer files; folders and 1 s differences are left out', () => {
    const items = syncPreview(
      [local('new', 1, '10'), local('sized', 2, '10'), local('newer', 3, '12'), local('same', 3, '11'), local('dir', 0, '0', true), local('.hidden', 1, '1')],
      [remote('sized', { size: 3, modified: '10' }), remote('newer', { size: 3, modified: '10' }), remote('same', { size: 3, modified: '10' }), remote('dir', { is_dir: true })],
    );
    expect(items.map((item) => [item.entry.name, item.reason])).toEqual([['new', 'missing'], ['sized', 'size'], ['newer', 'newer'], ['.hidden', 'missing']]);
  });
});

describe('names', () => {
  it.each([
    [null, 'remote', null], ['  ', 'remote', null], ['a/b', 'remote', null], ['a\\b', 'remote', 'a\\b'],
    ['a\\b', 'local', null], ['  new  ', 'local', 'new'],
  ] as const)('folder name %j on the %s side gives %j', (answer, side, name) => expect(folderNameToCreate(answer, side)).toBe(name));

  it.each([
    [null, { kind: 'skip' }], ['', { kind: 'skip' }], ['old', { kind: 'skip' }], ['new ', { kind: 'invalid' }],
    [' new', { kind: 'invalid' }], ['a/b', { kind: 'invalid' }], ['new', { kind: 'rename', name: 'new' }],
  ])('rename of "old" to %j', (answer, verdict) => expect(renameVerdict('old', answer)).toEqual(verdict));

  it('takes a typed target only when it differs', () => {
    expect([targetPath('/a', null), targetPath('/a', ' /a '), targetPath('/a', ' /b ')]).toEqual([null, null, '/b']);
  });

  it('quotes the whole path as one word in the custom command', () => {
    expect(shellQuote("it's")).toBe("'it'\\''s'");
    expect(customCommandLine('ls -l !', "/srv/my file's")).toBe("ls -l '/srv/my file'\\''s'");
    expect(customCommandLine('  ', '/x')).toBeNull();
  });
});

describe('properties', () => {
  it('ticks Set GID on 0755 to 2755', () => expect(octalText(toggleBit(0o755, 1024))).toBe('2755'));

  it('refuses an edited owner that is not numeric and keeps untouched ids', () => {
    expect(ownerRequest({ text: '', current: 1000 }, { text: '1000', current: 1000 })).toEqual({ kind: 'invalid' });
    expect(ownerRequest({ text: ' 0 ', current: 1000 }, { text: '1000', current: 1000 })).toEqual({ kind: 'save', uid: 0, gid: 1000 });
    expect(ownerRequest({ text: '', current: null }, { text: '', current: null })).toEqual({ kind: 'save', uid: null, gid: null });
  });

  it('offers OK only for a change', () => {
    const same = { text: '1', current: 1 };
    expect(propertiesChanged(0o755, 0o100755, same, same)).toBe(false);
    expect(propertiesChanged(0o2755, 0o755, same, same)).toBe(true);
    expect(propertiesChanged(0, null, same, same)).toBe(true);
  });
});

describe('preferences and progress', () => {
  it.each([
    [null, 0], ['', 0], ['abc', 0], ['-5', 0], ['1000.6', 1001], ['999999999', 209715200],
  ])('speed limit %j reads %d', (stored, value) => expect(clampSpeedLimit(stored)).toBe(value));

  it.each([
    [262144, '256 KB/s'], [524288, '512 KB/s'], [1048576, '1 MB/s'], [5242880, '5 MB/s'], [10485760, '10 MB/s'], [1572864, '1.5 MB/s'],
  ])('speed %d is labelled %s', (bytes, label) => expect(speedLabel(bytes)).toBe(label));

  it('keeps ten recent remote paths, newest first, without duplicates', () => {
    localStorage.clear();
    for (let i = 0; i < 12; i++) rememberRemotePath(localStorage, `/p${i}`);
    expect(rememberRemotePath(localStorage, ' /p5 ')).toEqual(['/p5', '/p11', '/p10', '/p9', '/p8', '/p7', '/p6', '/p4', '/p3', '/p2']);
    localStorage.setItem('zembrik.sftp.recentRemotePaths', '{"no":1}');
    expect(rememberRemotePath(localStorage, '')).toEqual([]);
  });

  it('takes edge events at once and others after the interval', () => {
    let time = 0;
    const gate = createProgressGate(80, () => time);
    expect(gate.accepts({ doneBytes: 5, totalBytes: 10 })).toBe(true);
    time = 50;
    expect(gate.accepts({ doneBytes: 6, totalBytes: 10 })).toBe(false);
    expect(gate.accepts({ doneBytes: 10, totalBytes: 10 })).toBe(true);
    time = 140;
    expect(gate.accepts({ doneBytes: 7, totalBytes: 10 })).toBe(true);
  });

  it('computes the busy percentage, indeterminate for one unknown item', () => {
    expect(panePercent({ opId: 'o', index: 0, total: 1, name: '', itemRatio: -1 })).toBeNull();
    expect(panePercent({ opId: 'o', index: 1, total: 4, name: '', itemRatio: -1 })).toBe(25);
    expect(panePercent({ opId: 'o', index: 1, total: 2, name: '', itemRatio: 0.5 })).toBe(75);
  });
});
