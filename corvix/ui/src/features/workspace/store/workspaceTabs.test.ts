import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeWorkspace, tab } from '../../../testing/fakeWorkspace';
import { DEVICE_GROUP_ID } from '../logic/deviceTabs';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

async function loaded(stored: unknown) {
  const workspace = fakeWorkspace(stored);
  await workspace.store.getState().loadFromStore();
  return workspace;
}

const ids = (tabs: { id: string }[]) => tabs.map((t) => t.id);

describe('tabs', () => {
  it('adds a tab of the platform default kind, active and idle, and counts it', async () => {
    const { store, state } = await loaded({ tabs: [] });
    const added = store.getState().addTab(undefined, 'g1');
    expect(added).toMatchObject({ shellType: 'bash', name: 'bash', groupId: 'g1' });
    expect(state().activeTabId).toBe(added.id);
    expect(state().terminalStates[added.id]).toBe('idle');
    store.getState().addTab('ssh');
    expect(state().usageStats.totalCreatedTabs).toBe(2);
    expect(JSON.parse(localStorage.getItem('zembrik-terminal-manager.usageStats')!)).toEqual({ totalCreatedTabs: 2 });
  });

  it('keeps the 20 most recently closed tabs, newest first; reopening takes one out', async () => {
    const tabs = Array.from({ length: 21 }, (_, n) => tab(`t${n}`));
    const { store, state } = await loaded({ tabs });
    for (const closing of tabs) await store.getState().closeTab(closing.id);
    expect(ids(state().closedTabs)).toEqual(tabs.slice(1).reverse().map((t) => t.id));
    store.getState().reopenClosedTab('t5');
    expect(ids(state().closedTabs)).not.toContain('t5');
    expect(ids(state().tabs)).toEqual(['t5']);
    expect(state().activeTabId).toBe('t5');
  });

  it.each([
    ['the active last tab: the new last one', 'c', 'c', 'b'],
    ['the active middle tab: the one now at its place', 'b', 'b', 'c'],
    ['another tab: the active one stays', 'a', 'c', 'c'],
  ])('closing %s becomes active', async (_, closing, active, expected) => {
    const { store, state } = await loaded({ tabs: [tab('a'), tab('b'), tab('c')], activeTabId: active });
    await store.getState().closeTab(closing);
    expect(state().activeTabId).toBe(expected);
  });

  it('closing a tab split into three panes ends three sessions and forgets their state', async () => {
    const split = tab('s', { splitLayout: { orientation: 'vertical', panes: ['main', 'p1', 'p2'], activePaneId: 'p1' } });
    const { store, state, api } = await loaded({ tabs: [split, tab('x')] });
    store.getState().triggerStart('s:pane:p1');
    await store.getState().closeTab('s');
    expect(api.destroyTerminal.mock.calls.map(([id]) => id)).toEqual(['s', 's:pane:p1', 's:pane:p2']);
    expect(state().terminalStates).toEqual({ x: 'idle' });
    expect(state().startVersion).toEqual({});
  });

  it('waits at most three seconds for sessions to end', async () => {
    const { store, api } = await loaded({ tabs: [tab('a')] });
    api.destroyTerminal.mockImplementation(() => new Promise(() => undefined));
    let done = false;
    void store.getState().closeTab('a').then(() => (done = true));
    await vi.advanceTimersByTimeAsync(2999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('closing a desk tab hides and then closes its viewer', async () => {
    const deskTab = tab('d', { shellType: 'desk', deskDeviceId: ' dev ', groupId: 'g' });
    const { store, api } = await loaded({ tabs: [deskTab], groups: [{ id: 'g', name: 'g', collapsed: false }] });
    store.getState().updateTab('d', { deskRoom: 'room-1', deskToken: 'ticket' });
    await store.getState().closeTab('d');
    expect(api.deskSetVisible).toHaveBeenCalledWith('dev', 'room-1', false);
    expect(api.deskClose).toHaveBeenCalledWith('dev', 'room-1');
    expect(api.deskSetVisible.mock.invocationCallOrder[0]).toBeLessThan(api.deskClose.mock.invocationCallOrder[0]);
  });

  it('removing a tab deletes it for good, from the closed tabs too, without a save', async () => {
    const { store, state, api } = await loaded({ tabs: [tab('a'), tab('b')], closedTabs: [tab('a')], activeTabId: 'a' });
    await store.getState().removeTab('a');
    await vi.advanceTimersByTimeAsync(1000);
    expect(ids(state().tabs)).toEqual(['b']);
    expect(state().closedTabs).toEqual([]);
    expect(state().activeTabId).toBe('b');
    expect(api.destroyTerminal).toHaveBeenCalledWith('a');
    expect(api.setStore).not.toHaveBeenCalled();
  });

  it('updates a tab by merging members; a member given as undefined is removed', async () => {
    const { store, state } = await loaded({ tabs: [tab('a', { cwd: '/srv', groupId: 'g' })] });
    store.getState().updateTab('a', { cwd: '', groupId: undefined });
    expect(state().tabs[0]).toEqual({ id: 'a', name: 'a', shellType: 'bash', cwd: '' });
    store.getState().updateTab('missing', { cwd: 'x' });
    expect(state().tabs).toHaveLength(1);
  });
});

describe('terminal state and counters', () => {
  it('sets a state only for a known tab or terminal id', async () => {
    const { store, state } = await loaded({ tabs: [tab('a')] });
    store.getState().setTerminalState('a', 'connecting');
    store.getState().setTerminalState('ghost', 'connected');
    expect(state().terminalStates).toEqual({ a: 'connecting' });
  });

  it('raises the start counter only for a terminal that is neither connected nor connecting', async () => {
    const { store, state } = await loaded({ tabs: [tab('a'), tab('b')] });
    store.getState().triggerStart('a');
    store.getState().setTerminalState('b', 'connecting');
    store.getState().triggerStart('b');
    expect(state().startVersion).toEqual({ a: 1 });
  });

  it('reconnecting and disconnecting raise their counters and mark the terminal disconnected', async () => {
    const { store, state } = await loaded({ tabs: [tab('a')] });
    store.getState().setTerminalState('a', 'connected');
    store.getState().triggerReconnect('a');
    store.getState().disconnectTab('a');
    store.getState().disconnectTab('ghost');
    expect(state()).toMatchObject({
      reconnectVersion: { a: 1 },
      disconnectVersion: { a: 1 },
      terminalStates: { a: 'disconnected' },
    });
  });
});

describe('panes', () => {
  it('splitting twice lists main and both panes, in the last orientation, the newest active', async () => {
    const { store, state } = await loaded({ tabs: [tab('t')] });
    const first = store.getState().splitTab('t', 'vertical')!;
    const second = store.getState().splitTab('t', 'horizontal')!;
    expect(state().tabs[0].splitLayout).toEqual({ orientation: 'horizontal', panes: ['main', first, second], activePaneId: second });
    expect(Object.keys(state().terminalStates)).toEqual(['t', `t:pane:${first}`, `t:pane:${second}`]);
  });

  it.each([
    ['connected', 1],
    ['connecting', 1],
    ['idle', 0],
    ['disconnected', 0],
  ] as const)('splitting a tab that is %s starts the new pane %i time(s)', async (own, starts) => {
    const { store, state } = await loaded({ tabs: [tab('t')] });
    store.getState().setTerminalState('t', own);
    const pane = store.getState().splitTab('t', 'vertical')!;
    expect(state().startVersion[`t:pane:${pane}`] ?? 0).toBe(starts);
  });

  it('asks for a debounced save after splitting and after closing a pane', async () => {
    const { store, api } = await loaded({ tabs: [tab('t')] });
    const pane = store.getState().splitTab('t', 'vertical')!;
    await store.getState().closeSplitPane('t', pane);
    expect(api.setStore).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(400);
    expect(api.setStore).toHaveBeenCalledTimes(1);
  });

  const threePanes = (active: string) =>
    tab('t', { splitLayout: { orientation: 'vertical', panes: ['main', 'p1', 'p2'], activePaneId: active } });

  it('closing the active one of three panes makes the first remaining one active', async () => {
    const { store, state, api } = await loaded({ tabs: [threePanes('p1')] });
    await store.getState().closeSplitPane('t', 'p1');
    expect(state().tabs[0].splitLayout).toEqual({ orientation: 'vertical', panes: ['main', 'p2'], activePaneId: 'main' });
    expect(state().terminalStates).not.toHaveProperty('t:pane:p1');
    expect(api.destroyTerminal).toHaveBeenCalledWith('t:pane:p1');
  });

  it('closing a pane that is not active leaves the active pane', async () => {
    const { store, state } = await loaded({ tabs: [threePanes('p2')] });
    await store.getState().closeSplitPane('t', 'p1');
    expect(state().tabs[0].splitLayout?.activePaneId).toBe('p2');
  });

  it('closing the further pane of a two-pane split makes the tab single again', async () => {
    const { store, state } = await loaded({
      tabs: [tab('t', { splitLayout: { orientation: 'vertical', panes: ['main', 'p1'], activePaneId: 'p1' } })],
    });
    await store.getState().closeSplitPane('t', 'p1');
    expect(state().tabs[0]).not.toHaveProperty('splitLayout');
    expect(Object.keys(state().terminalStates)).toEqual(['t']);
  });

  it('closing "main" of a two-pane split ends the other pane too, which has no place left', async () => {
    const { store, state, api } = await loaded({
      tabs: [tab('t', { splitLayout: { orientation: 'vertical', panes: ['main', 'p1'], activePaneId: 'main' } })],
    });
    await store.getState().closeSplitPane('t', 'main');
    expect(state().tabs[0]).not.toHaveProperty('splitLayout');
    expect(api.destroyTerminal.mock.calls.map(([id]) => id)).toEqual(['t', 't:pane:p1']);
    expect(state().terminalStates).toEqual({});
  });

  it('sets the active pane of a split tab only', async () => {
    const { store, state } = await loaded({ tabs: [threePanes('p1'), tab('single')] });
    store.getState().setActivePane('t', 'p2');
    store.getState().setActivePane('single', 'p2');
    expect(state().tabs[0].splitLayout?.activePaneId).toBe('p2');
    expect(state().tabs[1]).not.toHaveProperty('splitLayout');
  });
});

describe('groups', () => {
  it('puts the device group first once and leaves it alone on rename and remove', async () => {
    const { store, state } = await loaded({ tabs: [], groups: [{ id: 'g', name: 'G', collapsed: false }] });
    expect(store.getState().ensureDeviceGroup('Recent Connections')).toBe(DEVICE_GROUP_ID);
    store.getState().ensureDeviceGroup('again');
    store.getState().renameGroup(DEVICE_GROUP_ID, 'x');
    store.getState().removeGroup(DEVICE_GROUP_ID);
    expect(state().groups).toEqual([
      { id: DEVICE_GROUP_ID, name: 'Recent Connections', collapsed: false },
      { id: 'g', name: 'G', collapsed: false },
    ]);
  });

  it('removing a group puts its tabs into the default section', async () => {
    const { store, state } = await loaded({
      tabs: [tab('a', { groupId: 'g' }), tab('b', { groupId: 'h' })],
      groups: [{ id: 'g', name: 'G', collapsed: false }],
    });
    store.getState().removeGroup('g');
    expect(state().groups).toEqual([]);
    expect(state().tabs.map((t) => t.groupId)).toEqual([undefined, 'h']);
    expect(state().tabs[0]).not.toHaveProperty('groupId');
  });

  it('folds one group, the default section, or everything', async () => {
    const { store, state } = await loaded({ tabs: [], groups: [{ id: 'g', name: 'G', collapsed: false }] });
    store.getState().toggleGroupCollapse('g');
    store.getState().toggleGroupCollapse();
    expect(state()).toMatchObject({ defaultGroupCollapsed: true, groups: [{ collapsed: true }] });
    store.getState().setAllGroupsCollapsed(false);
    expect(state()).toMatchObject({ defaultGroupCollapsed: false, groups: [{ collapsed: false }] });
  });
});

describe('settings', () => {
  it('normalises session-log settings, sends them, ignores a failure and saves later', async () => {
    const { store, state, api } = await loaded({ tabs: [] });
    api.sessionLogSetSettings.mockRejectedValueOnce('manager busy');
    store.getState().setSessionLogSettings({ mode: 'errors', maxFileMb: 0 });
    const expected = { enabled: true, dir: '', mode: 'errors', maxFileMb: 1, redact: true };
    expect(state().sessionLog).toEqual(expected);
    expect(api.sessionLogSetSettings).toHaveBeenCalledWith(expected);
    await vi.advanceTimersByTimeAsync(400);
    expect(api.setStore).toHaveBeenCalledTimes(1);
  });

  it('normalises recording settings and sends them', async () => {
    const { store, api } = await loaded({ tabs: [] });
    store.getState().setRecordingSettings({ auto: true, maxFileMb: 'x' });
    expect(api.sessionRecSetSettings).toHaveBeenCalledWith({ enabled: true, auto: true, dir: '', maxFileMb: 50 });
  });
});

describe('replacing the workspace after an import', () => {
  it('clears desk tickets, picks the active tab, resets terminal state and keeps the connected sessions', async () => {
    const { store, state } = await loaded({ tabs: [tab('old')], connectedSessions: ['old'] });
    store.getState().triggerStart('old');
    store.getState().replaceState({
      tabs: [tab('d', { shellType: 'desk', deskRoom: 'r', deskToken: 't' }), tab('e')],
      activeTabId: 'gone',
      groups: 'bad' as never,
      language: 'en',
    });
    expect(state()).toMatchObject({
      activeTabId: 'd',
      terminalStates: { d: 'idle', e: 'idle' },
      startVersion: {},
      groups: [],
      closedTabs: [],
      language: 'en-US',
      theme: 'slate',
      connectedSessions: ['old'],
    });
    expect(state().tabs[0]).toMatchObject({ deskRoom: '', deskToken: '' });
  });
});
