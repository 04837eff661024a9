import { useStore } from 'zustand';
import { corvix } from '../../../api';
import { createWorkspaceStore, type WorkspaceState } from './createWorkspaceStore';

function readPageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The page's local storage; null where the page may not use it. */
export const pageStorage = readPageStorage();

export const workspaceStore = createWorkspaceStore({ api: corvix, storage: pageStorage });

export function useWorkspace<T>(selector: (state: WorkspaceState) => T): T {
  return useStore(workspaceStore, selector);
}
