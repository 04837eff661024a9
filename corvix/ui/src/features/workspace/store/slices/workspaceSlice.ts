import type { StateCreator } from 'zustand/vanilla';
import type { WorkspaceRecord } from '../../../../model/types';
import type { SecretEdits } from '../../logic/secretEdits';
import type { WorkspaceState } from '../createWorkspaceStore';

/** The commands the store sends; the API object provides them. */
export interface WorkspaceApi {
  getStore(): Promise<unknown>;
  setStore(state: WorkspaceRecord): Promise<unknown>;
  sessionLogSetSettings(settings: unknown): Promise<unknown>;
  sessionRecSetSettings(settings: unknown): Promise<unknown>;
  destroyTerminal(terminalId: string): Promise<unknown>;
  deskSetVisible(deviceId: string, room: string, visible: boolean): Promise<unknown>;
  deskClose(deviceId: string, room: string): Promise<unknown>;
}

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
