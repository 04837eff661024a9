import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DriveInfo } from '../../../api/commandContract';
import type { Clipboard } from '../logic/clipboard';
import type { EditEntry } from '../logic/editWatch';
import { DEFAULT_SORT, type LocalEntry, type RemoteEntry, type SortOrder } from '../logic/entries';
import type { MenuItem } from '../logic/menuItem';
import type { PaneProgress } from '../logic/progress';
import { localKey, remoteKey, sidesOf, toggledAll } from '../logic/shownSides';
import type { SyncItem } from '../logic/syncPreview';
import type { PaneCacheEntry } from './paneCache';

// The state of one open file manager pane: what each side lists, what is
// selected, what runs, and which dialog or menu is open.

export type Side = 'local' | 'remote';
export type Menu = { x: number; y: number; items: MenuItem[] };
export type Band = { top: number; y0: number; y1: number };
type PerSide<T> = Record<Side, T>;

export interface PaneState {
  localPath: string;
  localEntries: LocalEntry[];
  remotePath: string;
  remoteEntries: RemoteEntry[];
  /** What the path boxes show, which may differ from the listed path while typed in. */
  localField: string;
  remoteField: string;
  /** The highlighted row of each side: a local path or a remote name. */
  high: PerSide<string | null>;
  checked: PerSide<ReadonlySet<string>>;
  sort: PerSide<SortOrder>;
  /** The side that had the last mouse press; keys act on it. */
  lastSide: Side;
  listing: Side | null;
  banner: string;
  drives: DriveInfo[];
  recent: string[];
  dropTarget: { side: Side; folder: string } | null;
  showHidden: boolean;
  editorPath: string;
  busy: string | null;
  progress: PaneProgress | null;
  clipboard: Clipboard | null;
  menu: Menu | null;
  properties: RemoteEntry | null;
  preview: SyncItem[] | null;
  edits: readonly EditEntry[];
  band: Band | null;
  setHigh(side: Side, id: string | null): void;
  setChecked(side: Side, ids: Iterable<string>): void;
  toggleChecked(side: Side, id: string): void;
  addChecked(side: Side, ids: readonly string[]): void;
  /** Checks every shown row of the side, or none when all were checked. */
  toggleAll(side: Side): void;
  setSort(side: Side, order: SortOrder): void;
}

export type PaneStore = StoreApi<PaneState>;

export interface PaneStart {
  cached: PaneCacheEntry | undefined;
  recent: string[];
  showHidden: boolean;
  editorPath: string;
}

export function createPaneStore({ cached, recent, showHidden, editorPath }: PaneStart): PaneStore {
  const localPath = cached?.localPath ?? '';
  const remotePath = cached?.remotePath ?? '';
  return createStore<PaneState>((set, get) => ({
    localPath,
    localEntries: cached?.localEntries ?? [],
    remotePath,
    remoteEntries: cached?.remoteEntries ?? [],
    localField: localPath,
    remoteField: remotePath,
    high: { local: cached?.highlightedLocal ?? null, remote: cached?.highlightedRemote ?? null },
    checked: { local: new Set(), remote: new Set() },
    sort: { local: DEFAULT_SORT, remote: DEFAULT_SORT },
    lastSide: 'remote',
    listing: null,
    banner: '',
    drives: [],
    recent,
    dropTarget: null,
    showHidden,
    editorPath,
    busy: null,
    progress: null,
    clipboard: null,
    menu: null,
    properties: null,
    preview: null,
    edits: [],
    band: null,
    setHigh: (side, id) => set((now) => ({ high: { ...now.high, [side]: id } })),
    setChecked: (side, ids) => set((now) => ({ checked: { ...now.checked, [side]: new Set(ids) } })),
    toggleChecked: (side, id) =>
      set((now) => {
        const next = new Set(now.checked[side]);
        if (!next.delete(id)) next.add(id);
        return { checked: { ...now.checked, [side]: next } };
      }),
    addChecked: (side, ids) => set((now) => ({ checked: { ...now.checked, [side]: new Set([...now.checked[side], ...ids]) } })),
    toggleAll: (side) => {
      const sides = sidesOf(get());
      get().setChecked(side, side === 'local' ? toggledAll(sides.local, localKey) : toggledAll(sides.remote, remoteKey));
    },
    setSort: (side, order) => set((now) => ({ sort: { ...now.sort, [side]: order } })),
  }));
}
