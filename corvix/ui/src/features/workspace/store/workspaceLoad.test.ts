import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeWorkspace, tab } from '../../../testing/fakeWorkspace';
import { DEVICE_GROUP_ID } from '../logic/deviceTabs';
import { rdpTabKey } from '../logic/loadCleanup';
import { restoreCandidates } from './sessionRestore';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const rdp = (id: string, members = {}) => tab(id, { shellType: 'rdp', ...members });
const desk = (id: string, members = {}) => tab(id, { shellType: 'desk', ...members });

describe('loading the workspace', () => {
  it('keeps only the later of two RDP tabs of one device, drops its session and saves at once', async () => {
    const { store, state, api, lastSaved } = fakeWorkspace({
      tabs: [rdp('old', { rdpDeviceId: ' dev-1 ' }), tab('local'), rdp('new', { rdpDeviceId: 'dev-1' })],
      connectedSessions: ['old', 'local'],
      activeTabId: 'old',
    });
    await store.getState().loadFromStore();
    expect(state().tabs.map((t) => t.id)).toEqual(['local', 'new']);
    expect(api.setStore).toHaveBeenCalledTimes(1);
    expect(lastSaved()!.connectedSessions).toEqual(['local']);
    // The active tab was removed: the last tab takes over.
    expect(state().activeTabId).toBe('new');
  });

  it.each([
    ['a device id', rdp('a', { rdpDeviceId: ' d ' }), 'dev:d'],
    ['a relay host in capitals', rdp('a', { name: ' Office ', rdpHost: 'LOCALHOST', rdpUser: 'Ann' }), 'relay:Office|ann'],
    ['an IPv6 loopback', rdp('a', { name: 'n', rdpHost: '[::1]' }), 'relay:n|'],
    ['a direct host, port 0 as 3389', rdp('a', { name: 'n', rdpHost: 'Srv', rdpPort: 0, rdpUser: 'U' }), 'direct:n|srv|3389|u'],
    ['neither name nor host', rdp('a', { name: ' ', rdpHost: '' }), null],
  ])('keys an RDP tab with %s', (_, rdpTab, key) => {
    expect(rdpTabKey(rdpTab)).toBe(key);
  });

  it('treats relay tabs with the same name and users differing in case as one', async () => {
    const { store, state } = fakeWorkspace({
      tabs: [
        rdp('a', { name: 'Office', rdpHost: 'LocalHost', rdpUser: 'ANN', rdpPort: 50001 }),
        rdp('b', { name: 'Office', rdpHost: '127.0.0.1', rdpUser: 'ann', rdpPort: 50002 }),
      ],
    });
    await store.getState().loadFromStore();
    expect(state().tabs.map((t) => t.id)).toEqual(['b']);
  });

  it('keeps one desk tab per device and clears every one-time desk ticket', async () => {
    const { store, state } = fakeWorkspace({
      tabs: [
        desk('d1', { deskDeviceId: 'dev', deskRoom: 'r1', deskToken: 't1' }),
        desk('d2', { deskDeviceId: 'dev', deskRoom: 'r2', deskToken: 't2', groupId: 'g' }),
      ],
      groups: [{ id: 'g', name: 'G', collapsed: false }],
    });
    await store.getState().loadFromStore();
    expect(state().tabs).toEqual([desk('d2', { deskDeviceId: 'dev', deskRoom: '', deskToken: '', groupId: 'g' })]);
  });

  it('moves device tabs without a group into the device group, created first', async () => {
    const { store, state, api } = fakeWorkspace({
      tabs: [rdp('a', { rdpDeviceId: 'dev-a' }), rdp('b', { rdpDeviceId: 'dev-b', groupId: 'mine' })],
      groups: [{ id: 'mine', name: 'Mine', collapsed: true }],
    });
    await store.getState().loadFromStore();
    expect(state().groups).toEqual([
      { id: DEVICE_GROUP_ID, name: '最近连接', collapsed: false },
      { id: 'mine', name: 'Mine', collapsed: true },
    ]);
    expect(state().tabs.map((t) => t.groupId)).toEqual([DEVICE_GROUP_ID, 'mine']);
    expect(api.setStore).toHaveBeenCalledTimes(1);
  });

  it('does not save when the clean-up changed nothing', async () => {
    const { store, api } = fakeWorkspace({ tabs: [tab('a')], groups: [] });
    await store.getState().loadFromStore();
    await vi.advanceTimersByTimeAsync(1000);
    expect(api.setStore).not.toHaveBeenCalled();
  });

  it('reads settings through their normalisers', async () => {
    const { store, state } = fakeWorkspace({
      tabs: [tab('a', { splitLayout: { orientation: 'vertical', panes: ['main', 'p'], activePaneId: 'p' } })],
      language: 'zh',
      sessionLog: { maxFileMb: 0 },
      recording: { maxFileMb: 7.9 },
      cmdAliasSettings: { enabled: false, aliases: [] },
    });
    await store.getState().loadFromStore();
    expect(state()).toMatchObject({
      language: 'zh-CN',
      theme: 'slate',
      activeTabId: 'a',
      defaultGroupCollapsed: false,
      terminalStates: { a: 'idle', 'a:pane:p': 'idle' },
      storeLoaded: true,
      loadError: null,
    });
    expect(state().sessionLog.maxFileMb).toBe(1);
    expect(state().recording.maxFileMb).toBe(7);
    expect(state().cmdAliasSettings.enabled).toBe(false);
    expect(state().cmdAliasSettings.aliases).toHaveLength(10);
  });

  it.each([
    ['a failed call', () => Promise.reject('bridge down'), 'bridge down'],
    ['an answer without a tab list', async () => ({ tabs: null }), 'the workspace answer holds no tab list'],
  ])('after %s leaves an empty workspace and never saves it', async (_, answer, message) => {
    const { store, state, api } = fakeWorkspace();
    api.getStore.mockImplementation(answer);
    store.setState({ theme: 'dark' });
    await store.getState().loadFromStore();
    expect(state()).toMatchObject({ tabs: [], activeTabId: null, storeLoaded: true, loadError: message, theme: 'dark' });
    store.getState().addTab();
    store.getState().persist();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(store.getState().persistNow()).resolves.toBe(false);
    expect(api.setStore).not.toHaveBeenCalled();
  });
});

describe('debounced saves', () => {
  it('turns five quick changes into one store_set 400 ms after the last', async () => {
    const { store, api } = fakeWorkspace({ tabs: [tab('a'), tab('b')] });
    await store.getState().loadFromStore();
    for (let change = 0; change < 5; change += 1) {
      store.getState().setActiveTab(change % 2 ? 'a' : 'b');
      store.getState().persist();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(299);
    expect(api.setStore).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.setStore).toHaveBeenCalledTimes(1);
  });

  it('saves nothing before the load has finished', async () => {
    const { store, api } = fakeWorkspace({ tabs: [tab('a')] });
    let answer!: (value: unknown) => void;
    api.getStore.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const loading = store.getState().loadFromStore();
    store.getState().persist();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(store.getState().persistNow()).resolves.toBe(false);
    expect(api.setStore).not.toHaveBeenCalled();
    answer({ tabs: [tab('a')] });
    await loading;
    expect(api.setStore).not.toHaveBeenCalled();
  });

  it('sends exactly the eleven workspace members, in order', async () => {
    const { store, lastSaved } = fakeWorkspace({ tabs: [tab('a')] });
    await store.getState().loadFromStore();
    await store.getState().persistNow();
    expect(Object.keys(lastSaved()!)).toEqual([
      'tabs',
      'closedTabs',
      'groups',
      'defaultGroupCollapsed',
      'activeTabId',
      'language',
      'theme',
      'cmdAliasSettings',
      'connectedSessions',
      'sessionLog',
      'recording',
    ]);
  });

  it('records a failed save, writes the console line, and clears the error after the next success', async () => {
    const { store, state, api } = fakeWorkspace({ tabs: [] });
    await store.getState().loadFromStore();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.setStore.mockRejectedValueOnce(new Error('disk full'));
    await expect(store.getState().persistNow()).resolves.toBe(false);
    expect(state().lastPersistError).toBe('disk full');
    expect(consoleError).toHaveBeenCalledWith('[persist] 本地存档写入失败：', 'disk full');
    await expect(store.getState().persistNow()).resolves.toBe(true);
    expect(state().lastPersistError).toBeNull();
  });

  // Each case: the outcome of each save in the order started, then the order they answer in.
  it.each([
    ['an older success answering after a newer failure', ['ok', 'fail'], [1, 0], 'refused'],
    ['an older failure answering after a newer success', ['fail', 'ok'], [1, 0], null],
    ['failures one after another', ['fail', 'fail', 'fail'], [0, 1, 2], 'refused'],
  ] as const)('lets the latest save started decide the warning, with %s, and never toggles it', async (_, outcomes, answerOrder, warning) => {
    const { store, state, api } = fakeWorkspace({ tabs: [tab('a')] });
    await store.getState().loadFromStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const answers: Array<() => void> = [];
    for (const outcome of outcomes) {
      api.setStore.mockImplementationOnce(
        () => new Promise((resolve, reject) => answers.push(() => (outcome === 'ok' ? resolve(null) : reject('refused')))),
      );
    }
    const seen: Array<string | null> = [];
    const stop = store.subscribe((now, before) => {
      if (now.lastPersistError !== before.lastPersistError) seen.push(now.lastPersistError);
    });
    const saves = outcomes.map(() => store.getState().persistNow());
    for (const index of answerOrder) {
      answers[index]();
      await Promise.resolve();
    }
    await Promise.all(saves);
    stop();
    expect(state().lastPersistError).toBe(warning);
    expect(seen).toEqual(warning === null ? [] : [warning]);
  });
});

describe('connected sessions across the load', () => {
  const stored = {
    tabs: [
      rdp('dup', { rdpDeviceId: 'd' }),
      rdp('keep', { rdpDeviceId: 'd' }),
      tab('shell', { splitLayout: { orientation: 'vertical', panes: ['main', 'p2'], activePaneId: 'main' } }),
      tab('other'),
    ],
    activeTabId: 'other',
    connectedSessions: ['shell', 'shell:pane:p2', 'other', 'dup'],
  };

  it('survive the immediate save that the clean-up triggers, for the restore and in the file', async () => {
    const { store, state, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    expect(lastSaved()!.connectedSessions).toEqual(['shell', 'shell:pane:p2', 'other']);
    expect(restoreCandidates(state(), 'local')).toEqual(['other', 'shell', 'shell:pane:p2']);
  });

  it('stay in later saves until each connects, fails or is left out of the restore', async () => {
    const { store, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    const saveNow = async () => (await store.getState().persistNow(), lastSaved()!.connectedSessions);

    store.getState().setTerminalState('shell', 'connected');
    store.getState().setTerminalState('shell:pane:p2', 'disconnected');
    expect(await saveNow()).toEqual(['shell', 'other']);

    store.getState().keepAwaitingRestore([]);
    expect(await saveNow()).toEqual(['shell']);

    store.getState().setTerminalState('shell', 'disconnected');
    expect(await saveNow()).toEqual([]);
  });

  it('are dropped with a closed tab, also when it is reopened', async () => {
    const { store, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    await store.getState().closeTab('other');
    store.getState().reopenClosedTab('other');
    await store.getState().persistNow();
    expect(lastSaved()!.connectedSessions).toEqual(['shell', 'shell:pane:p2']);
  });
});

describe('secrets in saves', () => {
  const stored = {
    tabs: [tab('ssh', { shellType: 'ssh', sshPassword: 'held-by-native', sshPassphrase: '' })],
    closedTabs: [tab('ftp', { shellType: 'ftp', ftpPassword: 'old' })],
  };
  const secretsOf = (record: { tabs: object[]; closedTabs: object[] } | undefined) =>
    [...record!.tabs, ...record!.closedTabs].map((sent) =>
      Object.fromEntries(Object.entries(sent).filter(([key]) => /Password|Passphrase|deskToken/.test(key))),
    );

  it('leaves out every secret the user did not edit, also the empty ones of a new tab', async () => {
    const { store, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    store.getState().addTab('ssh');
    await store.getState().persistNow();
    expect(secretsOf(lastSaved())).toEqual([{}, {}, {}]);
  });

  it('sends an edited secret, an emptied one included, once until it is saved', async () => {
    const { store, api, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    store.getState().updateTab('ssh', { sshPassword: 'typed', sshPassphrase: '' });
    api.setStore.mockRejectedValueOnce('locked');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await store.getState().persistNow();
    await store.getState().persistNow();
    expect(api.setStore.mock.calls.map(([record]) => secretsOf(record)[0])).toEqual([
      { sshPassword: 'typed', sshPassphrase: '' },
      { sshPassword: 'typed', sshPassphrase: '' },
    ]);
    await store.getState().persistNow();
    expect(secretsOf(lastSaved())[0]).toEqual({});
  });

  it('keeps an edit made while a save was on its way for the next save', async () => {
    const { store, api, lastSaved } = fakeWorkspace(stored);
    await store.getState().loadFromStore();
    store.getState().updateTab('ssh', { sshPassword: 'first' });
    let finish!: (value: unknown) => void;
    api.setStore.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    const saving = store.getState().persistNow();
    store.getState().updateTab('ssh', { sshPassword: 'second' });
    finish(null);
    await saving;
    await store.getState().persistNow();
    expect(secretsOf(lastSaved())[0]).toEqual({ sshPassword: 'second' });
  });
});
