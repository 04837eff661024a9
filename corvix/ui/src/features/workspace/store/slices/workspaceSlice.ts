import type { CorvixApi } from '../../../../api';
import type { StateCreator } from 'zustand/vanilla';
import type { SecretEdits } from '../../logic/secretEdits';
import type { WorkspaceState } from '../createWorkspaceStore';

/** The commands the store sends; the API object provides them. */
export type WorkspaceApi = Pick<
  CorvixApi,
  | 'getStore'
  | 'setStore'
  | 'sessionLogSetSettings'
  | 'sessionRecSetSettings'
  | 'destroyTerminal'
  | 'deskSetVisible'
  | 'deskClose'
>;

export interface WorkspaceDependencies {
  api: WorkspaceApi;
  /** The page's local storage (usage count). */
  storage: Storage | null;
}

/** What the slices share: the dependencies and the secrets edited since the last save. */
export interface WorkspaceContext extends WorkspaceDependencies {
  secretEdits: SecretEdits;
}

/** One slice of the workspace store: its part of the state, made with the whole store's set and get. */
export type WorkspaceSlice<Part> = (context: WorkspaceContext) => StateCreator<WorkspaceState, [], [], Part>;

export const tabOf = (state: WorkspaceState, tabId: string) => state.tabs.find((tab) => tab.id === tabId);
