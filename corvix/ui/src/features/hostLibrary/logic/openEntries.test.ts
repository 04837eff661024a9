import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { restoringTerminals } from '../../workspace';
import { fakeWorkspace } from '../../../testing/fakeWorkspace';
import { createHostLibrary } from './hostLibrary';
import { openEntries, openEntry } from './openEntries';

const secrets = {
  hostLibrarySecretSet: async () => null,
  hostLibrarySecretGet: async () => null,
  hostLibrarySecretDelete: async () => null,
};

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

async function setUp() {
  const lib = createHostLibrary({ storage: localStorage, secrets });
  for (const host of ['c', 'b', 'a']) await lib.add({ host, authMethod: 'password', password: `pw-${host}` });
  const workspace = fakeWorkspace();
  workspace.store.setState({ storeLoaded: true });
  const triggered: [string, number][] = [];
  const start = Date.now();
  const triggerStart = workspace.store.getState().triggerStart;
  workspace.store.setState({ triggerStart: (id: string) => (triggered.push([id, Date.now() - start]), triggerStart(id)) });
  return { lib, workspace, triggered };
}

describe('opening library entries', () => {
  it('opens one entry as the active ssh tab without starting it', async () => {
    const { lib, workspace, triggered } = await setUp();
    const tabId = openEntry(lib, workspace.state(), lib.entries()[1]);
    expect(workspace.state().activeTabId).toBe(tabId);
    expect(workspace.state().tabs[0]).toMatchObject({ shellType: 'ssh', name: 'b', sshHost: 'b', sshPassword: 'pw-b', sshPort: 22 });
    await vi.runAllTimersAsync();
    expect(triggered).toEqual([]);
    expect(workspace.api.setStore).toHaveBeenCalled();
    expect(lib.entries()[0].host).toBe('b');
  });

  it('opens the ticked entries at once and starts them at 0, 250 and 500 ms', async () => {
    const { lib, workspace, triggered } = await setUp();
    const tabIds = openEntries(lib, workspace.state(), lib.entries());
    expect(workspace.state().tabs.map((tab) => tab.sshHost)).toEqual(['a', 'b', 'c']);
    expect(triggered).toEqual([[tabIds[0], 0]]);
    expect(restoringTerminals.getState().ids[tabIds[0]]).toBe(true);
    await vi.advanceTimersByTimeAsync(600);
    expect(triggered).toEqual([[tabIds[0], 0], [tabIds[1], 250], [tabIds[2], 500]]);
    expect(workspace.state().startVersion).toEqual({ [tabIds[0]]: 1, [tabIds[1]]: 1, [tabIds[2]]: 1 });
    expect(lib.entries().map((entry) => entry.host)).toEqual(['c', 'b', 'a']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(restoringTerminals.getState().ids).toEqual({});
  });
});
