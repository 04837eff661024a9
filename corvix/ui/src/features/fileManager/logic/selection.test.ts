import { describe, expect, it } from 'vitest';
import { canPaste, clipboardItems, type Clipboard } from './clipboard';
import { DEFAULT_SORT, type LocalEntry, type RemoteEntry } from './entries';
import { remoteKey, selectionOf, sidesOf, toggledAll } from './shownSides';

const remote = (name: string): RemoteEntry => ({ name, is_dir: false, size: 0, modified: null, permissions: null, owner: null });
const local = (name: string, is_hidden = false): LocalEntry => ({ name, is_dir: false, size: 0, modified: null, path: `/l/${name}`, is_hidden });
const [a, b, c] = ['a', 'b', 'c'].map(remote);

const sides = (checked: string[], high: string | null, remoteEntries = [c, a, b]) =>
  sidesOf({
    localEntries: [local('x'), local('.h', true)],
    remoteEntries,
    showHidden: false,
    sort: { local: DEFAULT_SORT, remote: DEFAULT_SORT },
    checked: { local: new Set(['/l/.h']), remote: new Set(checked) },
    high: { local: '/l/.h', remote: high },
  });

describe('shown rows and their selection', () => {
  it('counts only shown rows as checked or highlighted, in the shown order', () => {
    const shown = sides(['c', 'a', 'gone'], 'gone');
    expect(shown.remote.rows.map(remoteKey)).toEqual(['a', 'b', 'c']);
    expect(shown.remote.checked.map(remoteKey)).toEqual(['a', 'c']);
    expect(shown.remote.highlighted).toBeNull();
    expect(shown.local.checked).toEqual([]);
    expect(shown.local.highlighted).toBeNull();
  });

  it.each([
    { checked: [], high: 'b', selection: ['b'], all: ['a', 'b', 'c'] },
    { checked: ['a'], high: 'b', selection: ['a'], all: ['a', 'b', 'c'] },
    { checked: ['a', 'b', 'c'], high: null, selection: ['a', 'b', 'c'], all: [] },
    { checked: [], high: null, selection: [], all: ['a', 'b', 'c'] },
  ])('checked $checked, highlighted $high', ({ checked, high, selection, all }) => {
    const shown = sides(checked, high).remote;
    expect(selectionOf(shown).map(remoteKey)).toEqual(selection);
    expect(toggledAll(shown, remoteKey)).toEqual(all);
  });

  it('select-all on an empty side checks nothing', () => expect(toggledAll(sides([], null, []).remote, remoteKey)).toEqual([]));
});

describe('clipboard', () => {
  it.each([
    { row: 'b', checked: ['a', 'c'], takes: ['b'] },
    { row: 'a', checked: ['a', 'c'], takes: ['a', 'c'] },
    { row: null, checked: ['a', 'c'], takes: ['a', 'c'] },
    { row: null, checked: [], takes: [] },
  ])('copy of row $row with $checked checked takes $takes', ({ row, checked, takes }) => {
    const shown = sides(checked, null).remote;
    expect(clipboardItems(row === null ? null : remote(row), shown.checked, new Set(checked)).map(remoteKey)).toEqual(takes);
  });

  const held: Clipboard = { mode: 'copy', items: [{ name: 'a', is_dir: false }], sourcePath: '/src' };
  it.each([
    [held, true, '/dst', true],
    [held, true, '/src', false],
    [held, false, '/dst', false],
    [{ ...held, items: [] }, true, '/dst', false],
    [null, true, '/dst', false],
  ])('paste of %j, connected %s, into %s: %s', (clipboard, connected, folder, allowed) =>
    expect(canPaste(clipboard, connected, folder)).toBe(allowed));
});
