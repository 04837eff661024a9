import { createContext, useContext, useMemo, type MouseEvent } from 'react';
import { useStore } from 'zustand';
import type { TabConfig } from '../../../model/types';
import type { OpProgressEvent } from '../logic/progress';
import type { FileApi, RemoteFiles } from '../logic/remoteFiles';
import { localRowsOf, remoteRowsOf, sidesOf, type Sides } from '../logic/shownSides';
import type { TransferQueue } from '../logic/transferQueue';
import type { PaneState, PaneStore } from '../store/paneStore';
import type { Editing } from './useEditing';
import type { FileOperations } from './useFileOperations';
import type { Listing } from './useListing';
import type { PaneMenus } from './usePaneMenus';
import type { Transfers } from './useTransfers';

// What the parts of one pane share: the tab, the services it calls and the pane's store.

export interface PaneDialogs {
  prompt(message: string, value: string): string | null;
  confirm(message: string): boolean;
  alert(message: string): void;
}

export interface PaneDeps {
  api: FileApi;
  queue: TransferQueue;
  dialogs: PaneDialogs;
  storage: Storage;
  announce(): void;
  subscribeProgress(handler: (event: OpProgressEvent) => void): () => void;
  /** Files dropped in from the system, expanded to files with their relative paths. */
  expandDrop(items: DataTransfer): Promise<{ file: File; relativePath: string }[]>;
}

export interface PaneEnv {
  tab: TabConfig;
  connected: boolean;
  deps: PaneDeps;
  ftp: boolean;
  files: RemoteFiles;
  store: PaneStore;
  savePaths(changes: Partial<TabConfig>): void;
}

/** Everything the parts of a pane can do, made once by the pane. */
export type PaneActions = Listing & Transfers & FileOperations & Editing & PaneMenus & {
  onLocalMouseDown(event: MouseEvent<HTMLDivElement>): void;
};

export const PaneContext = createContext<{ env: PaneEnv; actions: PaneActions } | null>(null);

function usePaneContext() {
  const context = useContext(PaneContext);
  if (!context) throw new Error('a pane part outside its pane');
  return context;
}

export const usePaneEnv = () => usePaneContext().env;
export const usePaneActions = () => usePaneContext().actions;
/** The pane's state, re-rendered on every change. */
export const usePaneState = (): PaneState => useStore(usePaneContext().env.store);

/** The pane's state with the rows each side shows and the selection among them. */
export function usePaneView(): { state: PaneState; sides: Sides; isBusy: boolean; canUpload: boolean; canDownload: boolean; uploadCount: string } {
  const { connected } = usePaneEnv();
  const state = usePaneState();
  const { localEntries, remoteEntries, showHidden, sort } = state;
  const local = useMemo(() => localRowsOf(localEntries, showHidden, sort.local), [localEntries, showHidden, sort.local]);
  const remote = useMemo(() => remoteRowsOf(remoteEntries, showHidden, sort.remote), [remoteEntries, showHidden, sort.remote]);
  const sides = sidesOf(state, local, remote);
  const isBusy = state.busy !== null;
  return {
    state,
    sides,
    isBusy,
    canUpload: connected && (sides.local.checked.length > 0 || sides.local.highlighted !== null) && !isBusy,
    uploadCount: sides.local.checked.length > 0 ? ` (${sides.local.checked.length})` : '',
    canDownload: connected && state.localPath !== '' && (sides.remote.checked.length > 0 || sides.remote.highlighted !== null) && !isBusy,
  };
}
