import { describe, expect, it } from 'vitest';
import { layoutWithoutPane, layoutWithPane, ownerTabId, terminalIdsOf } from './panes';

describe('terminal ids of a tab', () => {
  const CASES: [string, Parameters<typeof terminalIdsOf>[0], string[]][] = [
    ['no layout', { id: 't' }, ['t']],
    ['a layout of one pane', { id: 't', splitLayout: { orientation: 'vertical', panes: ['main'], activePaneId: 'main' } }, ['t']],
    [
      'a split, "main" under the tab id',
      { id: 't', splitLayout: { orientation: 'vertical', panes: ['main', 'pane-5-2'], activePaneId: 'main' } },
      ['t', 't:pane:pane-5-2'],
    ],
    [
      'a split whose main pane was closed',
      { id: 't', splitLayout: { orientation: 'horizontal', panes: ['pane-1-1', 'pane-2-2'], activePaneId: 'pane-1-1' } },
      ['t:pane:pane-1-1', 't:pane:pane-2-2'],
    ],
  ];
  it.each(CASES)('%s', (_, tab, expected) => expect(terminalIdsOf(tab)).toEqual(expected));
});

describe('owner of a terminal id', () => {
  it.each([
    ['tab-1:pane:pane-5-2', 'tab-1'],
    ['tab-1', 'tab-1'],
    [':pane:x', ':pane:x'],
    ['a:pane:b:pane:c', 'a'],
  ])('%s belongs to %s', (terminalId, owner) => expect(ownerTabId(terminalId)).toBe(owner));
});

describe('layout operations', () => {
  it('starts the first split with "main" and makes the new pane active', () => {
    expect(layoutWithPane(undefined, 'vertical', 'p1')).toEqual({
      orientation: 'vertical',
      panes: ['main', 'p1'],
      activePaneId: 'p1',
    });
  });

  it('treats an empty pane list like no layout', () => {
    const empty = { orientation: 'vertical' as const, panes: [], activePaneId: '' };
    expect(layoutWithPane(empty, 'horizontal', 'p1').panes).toEqual(['main', 'p1']);
  });

  it('drops the layout once fewer than two panes remain', () => {
    expect(layoutWithoutPane({ orientation: 'vertical', panes: ['main', 'p1'], activePaneId: 'p1' }, 'p1')).toBeUndefined();
  });
});
