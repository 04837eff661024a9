import type { MouseEvent } from 'react';
import type { DriveInfo } from '../../../api/commandContract';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { canPaste } from '../logic/clipboard';
import { driveName } from '../logic/drives';
import type { LocalEntry, RemoteEntry } from '../logic/entries';
import { remoteJoin } from '../logic/paths';
import { sidesOf } from '../logic/shownSides';
import type { MenuItem } from '../logic/menuItem';
import type { Editing } from './useEditing';
import type { FileOperations } from './useFileOperations';
import type { Listing } from './useListing';
import type { PaneEnv } from './paneEnv';
import type { Transfers } from './useTransfers';

const COMMON_PATHS = ['/', '/home', '/root', '/var/www', '/var/log', '/usr/local', '/etc', '/opt', '/tmp'];

export interface PaneMenus {
  openMenu(event: MouseEvent, items: MenuItem[]): void;
  remoteRowMenu(row: RemoteEntry): MenuItem[];
  remoteAreaMenu(): MenuItem[];
  localRowMenu(row: LocalEntry): MenuItem[];
  localAreaMenu(): MenuItem[];
  drivesMenu(event: MouseEvent): Promise<void>;
  quickPaths(event: MouseEvent): void;
}

/** The context menus of rows and list areas, and the drop-down menus of the path boxes. */
export function usePaneMenus(
  { connected, deps, ftp, store }: PaneEnv,
  { listLocal, listRemote, showThisPc }: Listing,
  { downloadEntries, uploadEntries }: Transfers,
  ops: FileOperations,
  { openEdit }: Editing,
): PaneMenus {
  const { t } = useTranslation();
  const { api } = deps;
  const setMenu = (menu: { x: number; y: number; items: MenuItem[] }) => store.setState({ menu });

  const openMenu = (event: MouseEvent, items: MenuItem[]) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, items });
  };
  const remoteRowMenu = (row: RemoteEntry): MenuItem[] => {
    const state = store.getState();
    const { remotePath, localPath, busy } = state;
    const pasteOk = canPaste(state.clipboard, connected, remotePath);
    return [
      { label: t('sftp.open'), run: () => (row.is_dir ? void listRemote(remoteJoin(remotePath, row.name)) : openEdit(row)) },
      ...(row.is_dir ? [] : [{ label: t('sftp.edit'), run: () => openEdit(row) }]),
      ...(row.is_dir ? [] : [{ label: t('sftp.download'), hint: 'F5', disabled: !localPath, run: () => downloadEntries([row]) }]),
      {
        label: t('sftp.transfer'),
        disabled: busy !== null || !localPath,
        run: () => downloadEntries(state.checked.remote.has(row.name) ? sidesOf(state).remote.checked : [row]),
      },
      { label: t('sftp.duplicate'), hint: 'Shift+F5', disabled: ftp && row.is_dir, run: () => ops.duplicate(row) },
      { label: t('sftp.move'), hint: 'Shift+F6', run: () => ops.move(row) },
      { label: t('sftp.delete'), hint: 'F8', run: () => ops.deleteRemote(row) },
      { label: t('sftp.rename'), hint: 'F2', run: () => ops.rename(row) },
      'separator',
      { label: t('sftp.copyToClipboard'), hint: 'Ctrl+C', run: () => ops.putOnClipboard('copy', row) },
      { label: t('sftp.cutToClipboard'), hint: 'Ctrl+X', run: () => ops.putOnClipboard('cut', row) },
      { label: t('sftp.paste'), hint: 'Ctrl+V', disabled: !pasteOk, run: ops.paste },
      { label: t('sftp.copyFullPath'), run: () => ops.copyText(remoteJoin(remotePath, row.name)) },
      { label: t('sftp.customCommand'), disabled: ftp, run: () => ops.customCommand(row) },
      { label: t('sftp.fileName'), run: () => ops.copyText(row.name) },
      { label: t('sftp.properties'), hint: 'F9', run: () => store.setState({ properties: row }) },
    ];
  };
  const remoteAreaMenu = (): MenuItem[] => {
    const { clipboard, remotePath, busy } = store.getState();
    return [
      { label: t('sftp.paste'), disabled: !canPaste(clipboard, connected, remotePath), run: ops.paste },
      'separator',
      { label: t('sftp.newFolder'), disabled: busy !== null, run: ops.newRemoteFolder },
      { label: t('sftp.refresh'), disabled: busy !== null, run: () => void listRemote(remotePath) },
    ];
  };
  const localRowMenu = (row: LocalEntry): MenuItem[] => {
    const state = store.getState();
    return [
      { label: t('sftp.open'), run: () => ops.openLocal(row) },
      ...(row.is_dir ? [] : [{ label: t('sftp.edit'), run: () => ops.openLocal(row) }]),
      'separator',
      {
        label: t('sftp.transfer'),
        disabled: state.busy !== null || !connected,
        run: () => uploadEntries(state.checked.local.has(row.path) ? sidesOf(state).local.checked : [row]),
      },
      'separator',
      { label: t('sftp.delete'), run: () => ops.deleteLocal(row) },
    ];
  };
  const localAreaMenu = (): MenuItem[] => {
    const { localPath, busy } = store.getState();
    const isBusy = busy !== null;
    return [
      { label: t('sftp.newFolder'), disabled: isBusy || !localPath, run: ops.newLocalFolder },
      { label: t('sftp.refresh'), disabled: isBusy || !localPath, run: () => void listLocal(localPath) },
      'separator',
      { label: t('sftp.thisPc'), disabled: isBusy, run: () => void showThisPc() },
      { label: t('sftp.chooseFolder'), disabled: isBusy, run: () => void ops.chooseLocalFolder() },
    ];
  };
  const drivesMenu = async (event: MouseEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    const show = (list: DriveInfo[]) =>
      setMenu({
        ...at,
        items: [
          { label: t('sftp.thisPc'), heading: true },
          ...(list.length === 0 ? [{ label: t('sftp.loading'), disabled: true }] : list.map((drive) => ({ label: driveName(drive, t), run: () => void listLocal(drive.path) }))),
        ],
      });
    const { drives } = store.getState();
    show(drives);
    if (drives.length === 0) {
      const list = (await api.localDrives().catch(() => [])) ?? [];
      store.setState({ drives: list });
      show(list);
    }
  };
  const quickPaths = (event: MouseEvent) => {
    const { remotePath, recent } = store.getState();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        { label: t('sftp.commonPaths'), heading: true },
        ...COMMON_PATHS.map((path) => ({ label: path, marked: path === remotePath, run: () => void listRemote(path) })),
        ...(recent.length > 0 ? [{ label: t('sftp.recent'), heading: true }, ...recent.map((path) => ({ label: path, marked: path === remotePath, run: () => void listRemote(path) }))] : []),
      ],
    });
  };
  return { openMenu, remoteRowMenu, remoteAreaMenu, localRowMenu, localAreaMenu, drivesMenu, quickPaths };
}
