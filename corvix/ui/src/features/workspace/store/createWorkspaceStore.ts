import { createStore, type StoreApi } from 'zustand/vanilla';
import { createSecretEdits } from '../logic/secretEdits';
import { createPanesSlice, type PanesSlice } from './slices/panesSlice';
import { createPersistenceSlice, type PersistenceSlice } from './slices/persistenceSlice';
import { createSettingsSlice, type SettingsSlice } from './slices/settingsSlice';
import { createTabsSlice, type TabsSlice } from './slices/tabsSlice';
import { createTerminalStatusSlice, type TerminalStatusSlice } from './slices/terminalStatusSlice';
import type { WorkspaceDependencies } from './slices/workspaceSlice';

// The workspace: the saved record and each terminal's state, one store made of
// slices that share its set and get.

export type { WorkspaceApi } from './slices/workspaceSlice';

export type WorkspaceState = TabsSlice & PanesSlice & TerminalStatusSlice & SettingsSlice & PersistenceSlice;

export type WorkspaceStore = StoreApi<WorkspaceState>;

export function createWorkspaceStore({ api, storage }: WorkspaceDependencies): WorkspaceStore {
  const context = { api, storage, secretEdits: createSecretEdits() };
  return createStore<WorkspaceState>()((...parts) => ({
    ...createTabsSlice(context)(...parts),
    ...createPanesSlice(context)(...parts),
    ...createTerminalStatusSlice(context)(...parts),
    ...createSettingsSlice(context)(...parts),
    ...createPersistenceSlice(context)(...parts),
  }));
}
