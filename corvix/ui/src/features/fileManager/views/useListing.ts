import { useCallback, useEffect, useRef } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { failureText } from '../logic/failure';
import { isSafeEntryName, localParent } from '../logic/paths';
import { PREFERENCES_CHANGED, readEditorPath, readShowHidden, rememberRemotePath } from '../logic/preferences';
import { paneCache } from '../store/paneCache';
import type { PaneEnv } from './paneEnv';

export interface Listing {
  listLocal(path: string): Promise<boolean>;
  listRemote(path: string): Promise<boolean>;
  /** The local side shows the drives instead of a folder. */
  showThisPc(): Promise<void>;
}

/** Lists both sides: at first, on navigation, after transfers end; mirrors what is shown into the pane cache. */
export function useListing({ tab, connected, deps, ftp, files, store, savePaths }: PaneEnv): Listing {
  const { t } = useTranslation();
  const { api, queue, storage } = deps;
  const loaded = useRef(paneCache.has(tab.id));

  // Mirror into the cache for the next opening of the tab's pane.
  useEffect(
    () =>
      store.subscribe((now, before) => {
        if (!loaded.current) return;
        const shown = ['localPath', 'remotePath', 'localEntries', 'remoteEntries', 'high'] as const;
        if (shown.every((key) => now[key] === before[key])) return;
        paneCache.set(tab.id, {
          localPath: now.localPath,
          remotePath: now.remotePath,
          localEntries: now.localEntries,
          remoteEntries: now.remoteEntries,
          highlightedLocal: now.high.local,
          highlightedRemote: now.high.remote,
        });
      }),
    [store, tab.id],
  );

  useEffect(() => {
    const reread = () => store.setState({ showHidden: readShowHidden(storage), editorPath: readEditorPath(storage) });
    window.addEventListener(PREFERENCES_CHANGED, reread);
    return () => window.removeEventListener(PREFERENCES_CHANGED, reread);
  }, [store, storage]);

  const listLocal = useCallback(
    async (path: string): Promise<boolean> => {
      if (path === '') return false;
      store.setState({ listing: 'local', banner: '' });
      try {
        const entries = await api.localList(path);
        store.setState((now) => ({
          localPath: path,
          localField: path,
          localEntries: entries,
          high: { ...now.high, local: null },
          checked: { ...now.checked, local: new Set() },
        }));
        savePaths(ftp ? { ftpLocalPath: path } : { sftpLocalPath: path });
        return true;
      } catch (error) {
        // The side stays on the folder it lists, and its path box says so.
        store.setState((now) => ({ banner: failureText(error), localField: now.localPath }));
        return false;
      } finally {
        store.setState({ listing: null });
      }
    },
    [api, ftp, savePaths, store],
  );

  const listRemote = useCallback(
    async (path: string): Promise<boolean> => {
      if (!connected) return false;
      store.setState({ listing: 'remote', banner: '' });
      try {
        // Names that would leave the folder they are joined to are never shown or transferred.
        const entries = (await files.list(path)).filter((entry) => isSafeEntryName(entry.name));
        store.setState((now) => ({
          remotePath: path,
          remoteField: path,
          remoteEntries: entries,
          high: { ...now.high, remote: null },
          checked: { ...now.checked, remote: new Set() },
        }));
        savePaths(ftp ? { ftpRemotePath: path } : { sftpRemotePath: path });
        store.setState({ recent: rememberRemotePath(storage, path) });
        return true;
      } catch (error) {
        store.setState((now) => ({ banner: failureText(error), remoteField: now.remotePath }));
        return false;
      } finally {
        store.setState({ listing: null });
      }
    },
    [connected, files, ftp, savePaths, storage, store],
  );

  const showThisPc = useCallback(async () => {
    store.setState({ localPath: '', localField: '', localEntries: [] });
    try {
      store.setState({ drives: await api.localDrives() });
    } catch (error) {
      store.setState({ banner: failureText(error) });
    }
  }, [api, store]);

  // No folder chosen yet: the desktop folder; where that is missing, the home
  // folder that holds it; else This PC.
  const listFirstLocal = useCallback(async () => {
    const desktop = await api.localDesktopPath().catch(() => '');
    for (const folder of desktop ? [desktop, localParent(desktop)] : []) if (await listLocal(folder)) return;
    await showThisPc();
  }, [api, listLocal, showThisPc]);

  // First load, once the tab counts as connected.
  useEffect(() => {
    if (!connected || loaded.current) return;
    loaded.current = true;
    const savedLocal = (ftp ? tab.ftpLocalPath : tab.sftpLocalPath) ?? '';
    if (savedLocal.trim() !== '') void listLocal(savedLocal);
    else void listFirstLocal();
    const savedRemote = ((ftp ? tab.ftpRemotePath : tab.sftpRemotePath) ?? '').trim();
    void listRemote(savedRemote === '' ? '/' : savedRemote);
  }, [connected, ftp, tab, listFirstLocal, listLocal, listRemote]);

  // Transfers of this tab that end refresh the side they changed.
  useEffect(
    () =>
      queue.onFinished((entry) => {
        if (entry.tabId !== tab.id) return;
        const { remotePath: shownRemote, localPath: shownLocal } = store.getState();
        const refresh = entry.direction === 'upload' ? listRemote(shownRemote) : shownLocal ? listLocal(shownLocal) : Promise.resolve(true);
        void refresh.then((ok) => !ok && store.setState({ banner: t('sftp.refreshAfterTransferFailed') }));
      }),
    [queue, tab.id, listLocal, listRemote, t, store],
  );

  return { listLocal, listRemote, showThisPc };
}
