import type { DragEvent } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { shownName, type LocalEntry, type RemoteEntry } from '../logic/entries';
import { isSafeEntryName, localJoin, remoteJoin, remoteParent } from '../logic/paths';
import { selectionOf, sidesOf } from '../logic/shownSides';
import type { NewTransfer } from '../logic/transferQueue';
import type { Side } from '../store/paneStore';
import type { PaneEnv } from './paneEnv';

export const LOCAL_DRAG_TYPE = 'application/x-zembrik-local-entry';
export const REMOTE_DRAG_TYPE = 'application/x-zembrik-remote-entry';

type Dragged = { name: string; path: string; isDir: boolean };

export interface Transfers {
  /** Queues uploads of local entries into a remote folder, the shown one by default. */
  uploadEntries(entries: readonly Pick<LocalEntry, 'name' | 'path' | 'is_dir'>[], folder?: string): void;
  /** Queues downloads of remote entries of `from` into a local folder, the shown ones by default. */
  downloadEntries(entries: readonly Pick<RemoteEntry, 'name' | 'is_dir'>[], folder?: string, from?: string): void;
  uploadSelection(): void;
  downloadSelection(): void;
  onLocalDragStart(event: DragEvent, entry: LocalEntry): void;
  onRemoteDragStart(event: DragEvent, entry: RemoteEntry): void;
  /** What makes a side or a folder row a drop target for `folder`. */
  dropHandlers(side: Side, folder: string): { onDragOver(event: DragEvent<HTMLDivElement>): void; onDrop(event: DragEvent<HTMLDivElement>): void };
}

/** Uploads and downloads through the transfer queue: by command, by dragging between the sides and by dropping from the system. */
export function useTransfers({ tab, connected, deps, ftp, store }: PaneEnv): Transfers {
  const { t } = useTranslation();
  const { queue } = deps;

  const enqueue = (fields: Omit<NewTransfer, 'tabId' | 'protocol'>) => queue.enqueue({ ...fields, tabId: tab.id, protocol: ftp ? 'ftp' : 'sftp' });

  const uploadEntries: Transfers['uploadEntries'] = (entries, folder = store.getState().remotePath) => {
    for (const entry of entries)
      enqueue({ direction: 'upload', name: entry.name, localPath: entry.path, remotePath: remoteJoin(folder, entry.name), isTree: entry.is_dir });
    store.getState().setChecked('local', []);
  };
  const downloadEntries: Transfers['downloadEntries'] = (entries, folder = store.getState().localPath, from = store.getState().remotePath) => {
    if (!folder) return;
    for (const entry of entries) {
      if (!isSafeEntryName(entry.name)) continue;
      // The local copy takes the name as it reads; the server is asked for the name as it is.
      const localName = isSafeEntryName(shownName(entry)) ? shownName(entry) : entry.name;
      enqueue({ direction: 'download', name: localName, localPath: localJoin(folder, localName), remotePath: remoteJoin(from, entry.name), isTree: entry.is_dir });
    }
    store.getState().setChecked('remote', []);
  };

  const onLocalDragStart = (event: DragEvent, entry: LocalEntry) => {
    const state = store.getState();
    const rows = state.checked.local.has(entry.path) ? sidesOf(state).local.checked : [entry];
    event.dataTransfer.effectAllowed = 'copy';
    event.dataTransfer.setData(LOCAL_DRAG_TYPE, JSON.stringify(rows.map(({ name, path, is_dir }) => ({ name, path, isDir: is_dir }))));
    if (rows.length > 1) {
      const card = document.createElement('div');
      card.className = 'fm-drag-card';
      card.textContent = rows[0].name;
      const badge = document.createElement('span');
      badge.textContent = String(rows.length);
      card.append(badge);
      document.body.append(card);
      event.dataTransfer.setDragImage(card, 0, 0);
      setTimeout(() => card.remove(), 0);
    }
  };
  const onRemoteDragStart = (event: DragEvent, entry: RemoteEntry) => {
    event.dataTransfer.effectAllowed = 'copy';
    event.dataTransfer.setData(REMOTE_DRAG_TYPE, JSON.stringify({ name: entry.name, path: remoteJoin(store.getState().remotePath, entry.name), isDir: entry.is_dir }));
  };

  const remoteAccepts = (types: readonly string[]) => connected && (types.includes(LOCAL_DRAG_TYPE) || (!ftp && types.includes('Files')));
  const localAccepts = (types: readonly string[]) => store.getState().localPath !== '' && types.includes(REMOTE_DRAG_TYPE);
  const onDragOver = (event: DragEvent, side: Side, folder: string) => {
    const types = [...event.dataTransfer.types];
    if (!(side === 'remote' ? remoteAccepts(types) : localAccepts(types))) {
      event.dataTransfer.dropEffect = 'none';
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'copy';
    const { dropTarget } = store.getState();
    if (dropTarget?.side !== side || dropTarget.folder !== folder) store.setState({ dropTarget: { side, folder } });
  };
  const onDrop = async (event: DragEvent, side: Side, folder: string) => {
    event.preventDefault();
    event.stopPropagation();
    store.setState({ dropTarget: null });
    const data = event.dataTransfer;
    if (side === 'local') {
      if (!localAccepts([...data.types])) return;
      const dragged = JSON.parse(data.getData(REMOTE_DRAG_TYPE)) as Dragged;
      return downloadEntries([{ name: dragged.name, is_dir: dragged.isDir }], folder, remoteParent(dragged.path));
    }
    if (!remoteAccepts([...data.types])) return;
    if (data.types.includes(LOCAL_DRAG_TYPE)) {
      const dragged = JSON.parse(data.getData(LOCAL_DRAG_TYPE)) as Dragged[];
      return uploadEntries(dragged.map(({ name, path, isDir }) => ({ name, path, is_dir: isDir })), folder);
    }
    try {
      const dropped = await deps.expandDrop(data);
      if (dropped.length === 0) throw new Error('empty');
      for (const { file, relativePath } of dropped)
        enqueue({ direction: 'upload', name: file.name, localPath: '', remotePath: remoteJoin(folder, relativePath), file });
    } catch {
      store.setState({ banner: t('sftp.dropFailed') });
    }
  };

  return {
    uploadEntries,
    downloadEntries,
    uploadSelection: () => uploadEntries(selectionOf(sidesOf(store.getState()).local)),
    downloadSelection: () => downloadEntries(selectionOf(sidesOf(store.getState()).remote)),
    onLocalDragStart,
    onRemoteDragStart,
    dropHandlers: (side, folder) => ({
      onDragOver: (event) => onDragOver(event, side, folder),
      onDrop: (event) => void onDrop(event, side, folder),
    }),
  };
}
