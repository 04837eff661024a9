import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import type { WorkspaceStore } from '../../features/workspace';
import { restoreSessions } from '../../features/workspace';

/** Restarts the remembered sessions once, when the workspace has first loaded. */
export function useSessionRestore(store: WorkspaceStore, storage: Storage | null): void {
  const loaded = useStore(store, (state) => state.storeLoaded);
  const started = useRef(false);
  useEffect(() => {
    if (!loaded || started.current) return;
    started.current = true;
    return restoreSessions(store.getState, storage);
  }, [loaded, store, storage]);
}
