import { vi } from 'vitest';
import { createWorkspaceStore, type WorkspaceApi } from '../features/workspace';
import { looseApi } from './looseApi';
import type { TabConfig, WorkspaceRecord } from '../model/types';

/** A workspace store over a fake command API whose store_get answers the given record. */
export function fakeWorkspace(stored: unknown = { tabs: [] }) {
  const api = {
    // The stored record as given: the tests feed the load records the native side would not write.
    getStore: vi.fn(async (): Promise<unknown> => structuredClone(stored)),
    setStore: vi.fn(async (_state: WorkspaceRecord): Promise<unknown> => null),
    sessionLogSetSettings: vi.fn<WorkspaceApi['sessionLogSetSettings']>(async () => null),
    sessionRecSetSettings: vi.fn<WorkspaceApi['sessionRecSetSettings']>(async () => null),
    destroyTerminal: vi.fn<WorkspaceApi['destroyTerminal']>(async () => true),
    deskSetVisible: vi.fn<WorkspaceApi['deskSetVisible']>(async () => null),
    deskClose: vi.fn<WorkspaceApi['deskClose']>(async () => true),
  };
  const store = createWorkspaceStore({ api: looseApi<WorkspaceApi, typeof api>(api), storage: localStorage });
  /** The record sent with the latest store_set. */
  const lastSaved = () => api.setStore.mock.calls.at(-1)?.[0];
  return { api, store, state: store.getState, lastSaved };
}

export const tab = (id: string, members: Partial<TabConfig> = {}): TabConfig => ({
  id,
  name: id,
  shellType: 'bash',
  ...members,
});
