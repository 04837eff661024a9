import { describe, expect, it } from 'vitest';
import { tab } from '../../../testing/fakeWorkspace';
import { mergeById, mergeCloudWorkspace } from './cloudMerge';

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

  it.each([
    ['[A, B] with [B\', C]', ['a', 'b'], ['b2', 'c'], ['a', 'b2', 'c'], { added: 1, updated: 1, kept: 1 }],
    ['[A, B] with [A\', B\']', ['a', 'b'], ['a2', 'b2'], ['a2', 'b2'], { added: 0, updated: 2, kept: 0 }],
    ['two pulled items of one id: the later wins, in the place of the first', ['a'], ['c1', 'b', 'c2'], ['a', 'c2', 'b'], { added: 2, updated: 0, kept: 1 }],
    ['two pulled items of a local id: the later replaces the local one once', ['a', 'b'], ['b1', 'b2'], ['a', 'b2'], { added: 0, updated: 1, kept: 1 }],
    ['two local items of one id: the first is replaced, the second stays', ['b1', 'b2'], ['b3'], ['b3', 'b2'], { added: 0, updated: 1, kept: 1 }],
  ])('merges by id: %s', (_, local, pulled, expected, counts) => {
    // Items are named id + version: "b2" is version 2 of item "b".
    const item = (name: string) => ({ id: name[0], name });
    const { items, counts: got } = mergeById(local.map(item), pulled.map(item));
    expect(items.map((entry) => entry.name)).toEqual(expected);
    expect(got).toEqual(counts);
  });

  it('takes members that are not lists as empty lists', () => {
    const garbage = { tabs: 'x', closedTabs: { id: 'y' }, groups: 5 } as unknown as Parameters<typeof mergeCloudWorkspace>[1];
    const result = mergeCloudWorkspace({ tabs: [tab('a')] }, garbage);
    expect(result.tabs.map((t) => t.id)).toEqual(['a']);
    expect([result.closedTabs, result.groups]).toEqual([[], []]);
  });
});
