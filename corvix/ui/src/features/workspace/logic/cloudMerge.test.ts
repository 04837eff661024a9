import { describe, expect, it } from 'vitest';
import { tab } from '../../../testing/fakeWorkspace';
import { mergeCloudWorkspace } from './cloudMerge';

describe('merging a pulled workspace', () => {
  it('replaces local items of the same id, keeps the rest and appends new ones, with counts', () => {
    const result = mergeCloudWorkspace(
      { tabs: [tab('a'), tab('b', { cwd: 'local' })], activeTabId: 'a' },
      { tabs: [tab('b', { cwd: 'cloud' }), tab('c')], groups: [{ id: 'g', name: 'G', collapsed: false }], language: 'zh' },
    );
    expect(result.tabs.map((t) => [t.id, t.cwd])).toEqual([
      ['a', undefined],
      ['b', 'cloud'],
      ['c', undefined],
    ]);
    expect(result.counts.tabs).toEqual({ added: 1, updated: 1, kept: 1 });
    expect(result.counts.groups).toEqual({ added: 1, updated: 0, kept: 0 });
    expect(result).toMatchObject({ activeTabId: 'a', language: 'zh-CN', theme: 'slate' });
    expect(result.cmdAliasSettings.aliases).toHaveLength(10);
  });

  it.each([
    ['the pulled one when the local one names no tab', { activeTabId: 'gone' }, { activeTabId: 'c' }, 'c'],
    ['the first tab when neither names one', { activeTabId: 'gone' }, { activeTabId: 'none' }, 'a'],
  ])('takes as active tab %s', (_, local, pulled, expected) => {
    const result = mergeCloudWorkspace({ tabs: [tab('a')], ...local }, { tabs: [tab('c')], ...pulled });
    expect(result.activeTabId).toBe(expected);
  });

  it('has no active tab when no tab is left', () => {
    expect(mergeCloudWorkspace({}, {}).activeTabId).toBeNull();
  });
});
