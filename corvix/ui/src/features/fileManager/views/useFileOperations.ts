import { useTranslation } from '../../../i18n/LanguageProvider';
import { canPaste, clipboardItems, type Clipboard } from '../logic/clipboard';
import type { LocalEntry, RemoteEntry } from '../logic/entries';
import { failureText } from '../logic/failure';
import { customCommandLine, folderNameToCreate, renameVerdict, targetPath } from '../logic/names';
import { localJoin, remoteJoin } from '../logic/paths';
import { sidesOf } from '../logic/shownSides';
import type { BusyWork } from './useBusyWork';
import type { Listing } from './useListing';
import type { PaneEnv } from './paneEnv';

export interface FileOperations {
  newRemoteFolder(): void;
  newLocalFolder(): void;
  deleteRemote(entry: RemoteEntry): void;
  /** Deletes the checked remote rows, else the highlighted one. */
  deleteRemoteChecked(): void;
  deleteLocal(entry: LocalEntry): void;
  rename(entry: RemoteEntry): void;
  move(entry: RemoteEntry): void;
  duplicate(entry: RemoteEntry): void;
  putOnClipboard(mode: Clipboard['mode'], row: RemoteEntry | null): void;
  paste(): void;
  customCommand(entry: RemoteEntry): void;
  openLocal(entry: LocalEntry): void;
  copyText(text: string): void;
  chooseLocalFolder(): Promise<void>;
}

/** The commands on entries that ask first (names, confirmations) and then run under the busy card. */
export function useFileOperations({ tab, connected, deps, ftp, files, store }: PaneEnv, { listLocal, listRemote }: Listing, { runBusy, startOp, endOp }: BusyWork): FileOperations {
  const { t } = useTranslation();
  const { api, dialogs } = deps;
  const banner = (text: string) => store.setState({ banner: text });

  const newRemoteFolder = () => {
    const { remotePath } = store.getState();
    const name = folderNameToCreate(dialogs.prompt(t('sftp.folderNamePrompt'), ''), 'remote');
    if (name === null) return;
    void runBusy(t('sftp.creatingFolder', { name }), async () => {
      await files.mkdir(remoteJoin(remotePath, name));
      await listRemote(remotePath);
    });
  };
  const newLocalFolder = () => {
    const { localPath } = store.getState();
    if (!localPath) return;
    const name = folderNameToCreate(dialogs.prompt(t('sftp.folderNamePrompt'), ''), 'local');
    if (name === null) return;
    void runBusy(t('sftp.creatingFolder', { name }), async () => {
      await api.localMkdir(localJoin(localPath, name));
      await listLocal(localPath);
    });
  };
  const confirmDelete = (entry: { name: string; is_dir: boolean }) =>
    dialogs.confirm(entry.is_dir ? t('sftp.confirmDeleteFolder', { name: entry.name }) : t('sftp.confirmDeleteFile', { name: entry.name }));

  const deleteRemote = (entry: RemoteEntry) => {
    const { remotePath } = store.getState();
    if (!confirmDelete(entry)) return;
    void runBusy(t('sftp.deleting', { name: entry.name }), async () => {
      try {
        await files.remove(remoteJoin(remotePath, entry.name), entry.is_dir);
      } finally {
        await listRemote(remotePath);
      }
    });
  };
  const deleteRemoteChecked = () => {
    const state = store.getState();
    const { remotePath } = state;
    const { checked: targets, highlighted } = sidesOf(state).remote;
    if (targets.length === 0) {
      if (highlighted) deleteRemote(highlighted);
      return;
    }
    if (!dialogs.confirm(t('sftp.confirmDeleteMany', { count: targets.length }))) return;
    void runBusy(t('sftp.deletingMany', { count: targets.length }), async () => {
      let failed = 0;
      let last = '';
      for (const entry of targets) {
        try {
          await files.remove(remoteJoin(remotePath, entry.name), entry.is_dir);
        } catch (error) {
          failed += 1;
          last = failureText(error);
        }
      }
      await listRemote(remotePath);
      if (failed > 0) banner(`${t('sftp.deleteManyFailed', { failed, total: targets.length })} (${last})`);
    });
  };
  const deleteLocal = (entry: LocalEntry) => {
    const { localPath } = store.getState();
    if (!confirmDelete(entry)) return;
    void runBusy(t('sftp.deleting', { name: entry.name }), async () => {
      await api.localRemove(entry.path, entry.is_dir);
      await listLocal(localPath);
    });
  };
  const rename = (entry: RemoteEntry) => {
    const { remotePath } = store.getState();
    const verdict = renameVerdict(entry.name, dialogs.prompt(t('sftp.renamePrompt', { name: entry.name }), entry.name));
    if (verdict.kind === 'skip') return;
    if (verdict.kind === 'invalid') return banner(t('sftp.nameInvalid'));
    void runBusy(t('sftp.renaming', { name: entry.name }), async () => {
      await files.rename(remoteJoin(remotePath, entry.name), remoteJoin(remotePath, verdict.name));
      await listRemote(remotePath);
    });
  };
  const move = (entry: RemoteEntry) => {
    const { remotePath } = store.getState();
    const full = remoteJoin(remotePath, entry.name);
    const target = targetPath(full, dialogs.prompt(t('sftp.movePrompt', { name: entry.name }), full));
    if (target === null) return;
    void runBusy(t('sftp.moving', { name: entry.name }), async () => {
      await files.rename(full, target);
      await listRemote(remotePath);
    });
  };
  const duplicate = (entry: RemoteEntry) => {
    if (ftp && entry.is_dir) return banner(t('sftp.ftpNoFolderCopy'));
    const { remotePath } = store.getState();
    const full = remoteJoin(remotePath, entry.name);
    const target = targetPath(full, dialogs.prompt(t('sftp.copyPrompt', { name: entry.name }), full));
    if (target === null) return;
    void runBusy(t('sftp.copying', { name: entry.name }), async () => {
      const opId = startOp(1, entry.name);
      try {
        await files.copy(full, target, entry.is_dir, opId);
        await listRemote(remotePath);
      } finally {
        endOp();
      }
    });
  };
  const putOnClipboard = (mode: Clipboard['mode'], row: RemoteEntry | null) => {
    const state = store.getState();
    const items = clipboardItems(row, sidesOf(state).remote.checked, state.checked.remote);
    if (items.length === 0) return;
    store.setState({ clipboard: { mode, items: items.map(({ name, is_dir }) => ({ name, is_dir })), sourcePath: state.remotePath } });
  };
  const paste = () => {
    const { clipboard, remotePath, remoteEntries } = store.getState();
    if (!canPaste(clipboard, connected, remotePath)) return;
    const { items, mode, sourcePath } = clipboard;
    const n = items.length;
    const counter = (i: number) => (n > 1 ? ` (${i}/${n})` : '');
    void runBusy(`${t('sftp.pasting')}${counter(1)}`, async () => {
      const opId = startOp(n, items[0].name);
      let setAside = false;
      try {
        for (const [i, item] of items.entries()) {
          store.setState({ busy: `${t('sftp.pasting')}${counter(i + 1)}`, progress: { opId, index: i, total: n, name: item.name, itemRatio: -1 } });
          if (remoteEntries.some((entry) => entry.name === item.name) && !dialogs.confirm(t('sftp.overwritePrompt', { name: item.name }))) continue;
          const source = remoteJoin(sourcePath, item.name);
          const target = remoteJoin(remotePath, item.name);
          if (mode === 'cut') await files.rename(source, target);
          else if (ftp && item.is_dir) setAside = true;
          else await files.copy(source, target, item.is_dir, opId);
        }
        if (mode === 'cut') store.setState({ clipboard: null });
        await listRemote(remotePath);
        if (setAside) banner(t('sftp.ftpNoFolderCopy'));
      } finally {
        endOp();
      }
    });
  };
  const customCommand = (entry: RemoteEntry) => {
    const full = remoteJoin(store.getState().remotePath, entry.name);
    const line = customCommandLine(dialogs.prompt(t('sftp.customCommandPrompt', { name: entry.name }), 'ls -l !'), full);
    if (line === null) return;
    void runBusy(t('sftp.runningCommand'), async () => {
      const output = String((await api.sshExec(tab.id, line)) ?? '').trim();
      dialogs.alert(output === '' ? t('sftp.commandNoOutput') : output);
    });
  };
  const openLocal = (entry: LocalEntry) => {
    if (entry.is_dir) return void listLocal(entry.path);
    void api.localOpenFile(entry.path, store.getState().editorPath || null).catch((error: unknown) => banner(failureText(error)));
  };
  const copyText = (text: string) => void api.copyText(text).catch(() => undefined);
  const chooseLocalFolder = async () => {
    const chosen = await api.selectDirectory();
    if (chosen) void listLocal(chosen);
  };

  return {
    newRemoteFolder, newLocalFolder, deleteRemote, deleteRemoteChecked, deleteLocal, rename, move, duplicate,
    putOnClipboard, paste, customCommand, openLocal, copyText, chooseLocalFolder,
  };
}
