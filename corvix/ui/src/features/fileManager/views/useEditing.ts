import { useEffect, useMemo } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { createEditWatch, EDIT_WATCH_INTERVAL_MS } from '../logic/editWatch';
import type { RemoteEntry } from '../logic/entries';
import { failureText } from '../logic/failure';
import { remoteFolderOf, remoteJoin } from '../logic/paths';
import { writeEditorPath } from '../logic/preferences';
import type { Listing } from './useListing';
import type { PaneEnv } from './paneEnv';

export interface Editing {
  /** Fetches a remote file, opens it in the editor and watches it for saves. */
  openEdit(entry: RemoteEntry): void;
  stopEdit(remotePath: string): void;
  chooseEditor(): Promise<void>;
}

/** Remote files open in a local editor, uploaded again whenever they are saved. */
export function useEditing({ connected, deps, files, store }: PaneEnv, { listRemote }: Listing): Editing {
  const { t } = useTranslation();
  const { api, dialogs, storage } = deps;
  const edits = useStore(store, (state) => state.edits);

  const watch = useMemo(
    () =>
      createEditWatch({
        files,
        localStat: (path) => api.localStat(path),
        openFile: (path, editor) => api.localOpenFile(path, editor),
        confirmOverwrite: (name) => dialogs.confirm(t('sftp.editRemoteChanged', { name })),
        remoteChangedText: t('sftp.editConflictError'),
        uploaded: (path) => {
          const { remotePath } = store.getState();
          if (remoteFolderOf(path) === remotePath) void listRemote(remotePath);
        },
        changed: (edits) => store.setState({ edits }),
      }),
    [files, api, dialogs, t, listRemote, store],
  );

  // The upload watch: a tick every 1.8 s while the pane is usable and something is edited.
  useEffect(() => {
    if (!connected || edits.length === 0) return;
    const timer = setInterval(() => void watch.tick(), EDIT_WATCH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [connected, edits, watch]);

  /** The chosen editor's path, kept for later edits; null when none was chosen. */
  const pickEditor = async (): Promise<string | null> => {
    const chosen = await api.selectFile({
      filters: [
        { name: t('sftp.editorFilter'), extensions: ['exe', 'cmd', 'bat', 'com', 'app', 'sh', '*'] },
        { name: t('sftp.allFiles'), extensions: ['*'] },
      ],
    });
    if (!chosen) return null;
    writeEditorPath(storage, chosen, deps.announce);
    return chosen.trim();
  };

  const openEdit = (entry: RemoteEntry) => {
    if (entry.is_dir || !connected) return;
    const { remotePath, editorPath } = store.getState();
    void (async () => {
      // The system's opener fails out of sight when no program takes the file: an editor is chosen first.
      const editor = editorPath || (dialogs.confirm(t('sftp.noEditorAsk')) ? await pickEditor().catch(() => null) : null);
      if (!editor) {
        store.setState({ banner: t('sftp.noEditorChosen') });
        return;
      }
      store.setState({ busy: t('sftp.preparingEdit', { name: entry.name }), banner: '' });
      try {
        await watch.open(entry.name, remoteJoin(remotePath, entry.name), editor);
      } catch (error) {
        store.setState({ banner: failureText(error) });
      } finally {
        store.setState({ busy: null });
      }
    })();
  };
  const chooseEditor = async () => {
    await pickEditor();
  };
  return { openEdit, stopEdit: (path) => watch.stop(path), chooseEditor };
}
