import { describe, expect, it } from 'vitest';
import { baseName, isPlainFileName, joinPath, normalPath, parentOf, startCandidates, visibleEntries, type LocalEntry } from './pathChooserLogic';

const entry = (name: string, is_dir: boolean): LocalEntry => ({
  name,
  is_dir,
  size: 0,
  modified: null,
  path: `/d/${name}`,
  is_hidden: name.startsWith('.'),
});

describe('in-page chooser paths', () => {
  it.each([
    ['/', '/'],
    ['/home', '/'],
    ['/home/u/', '/home'],
    ['/home/u/a.json', '/home/u'],
  ])('the parent of %s is %s', (path, parent) => expect(parentOf(path)).toBe(parent));

  it.each([
    ['//tmp//a/', '/tmp/a'],
    ['/', '/'],
    ['//', '/'],
    ['/home/u', '/home/u'],
  ])('%s is shown as %s', (typed, shown) => expect(normalPath(typed)).toBe(shown));

  it('joins and splits names', () => {
    expect(joinPath('/', 'a')).toBe('/a');
    expect(joinPath('/home/u', 'a b.json')).toBe('/home/u/a b.json');
    expect(baseName('/home/u/导出.json')).toBe('导出.json');
    expect(baseName('zembrikshell-config.json')).toBe('zembrikshell-config.json');
  });

  it.each([
    ['config.json', true],
    ['', false],
    ['..', false],
    ['a/b.json', false],
  ])('%j is a plain file name: %s', (name, plain) => expect(isPlainFileName(name)).toBe(plain));

  it('lists folders first; files only when they fit the kind and the filter', () => {
    const entries = [entry('b.json', false), entry('Z', true), entry('a.txt', false), entry('A.JSON', false), entry('m', true)];
    const json = { name: 'JSON', extensions: ['json'] };
    expect(visibleEntries(entries, 'openFile', json).map((e) => e.name)).toEqual(['m', 'Z', 'A.JSON', 'b.json']);
    expect(visibleEntries(entries, 'openFolder', json).map((e) => e.name)).toEqual(['m', 'Z']);
    expect(visibleEntries(entries, 'saveFile', { name: '*', extensions: ['*'] })).toHaveLength(5);
  });

  it('starts at the default path or its folder, else at the fallbacks and the root', () => {
    expect(startCandidates('/home/u/a.json', ['/desk'])).toEqual(['/home/u/a.json', '/home/u', '/desk', '/']);
    expect(startCandidates('a.json', ['/desk'])).toEqual(['/desk', '/']);
  });
});
