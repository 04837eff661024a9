import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { createEditWatch, EDIT_WATCH_INTERVAL_MS, type EditEntry } from '../logic/editWatch';
import {
  DEFAULT_SORT, iconKind, modifiedText, nextSort, sizeText, sortEntries, typeOf, visibleLocal, visibleRemote,
  type LocalEntry, type RemoteEntry, type SortField, type SortOrder,
} from '../logic/entries';
import { failureText } from '../logic/failure';
import { newOpId } from '../logic/ids';
import { customCommandLine, folderNameToCreate, renameVerdict, targetPath } from '../logic/names';
import { isDriveRoot, isSafeEntryName, localJoin, localParent, remoteFolderOf, remoteJoin, remoteParent } from '../logic/paths';
import {
  PREFERENCES_CHANGED, readEditorPath, readRecentRemotePaths, readShowHidden, rememberRemotePath, writeEditorPath, writeShowHidden,
} from '../logic/preferences';
import { createProgressGate, itemRatio, panePercent, type OpProgressEvent, type PaneProgress } from '../logic/progress';
import type { DriveInfo } from '../../../api/commandContract';
import { remoteFiles, isFtpKind, type FileApi } from '../logic/remoteFiles';
import { syncPreview, type SyncItem } from '../logic/syncPreview';
import type { NewTransfer, TransferQueue } from '../logic/transferQueue';
import { paneCache } from '../store/paneCache';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { floatStack } from './floatStack';
import { PropertiesDialog } from './PropertiesDialog';
import { VirtualRows } from './VirtualRows';
import './fileManager.css';

export const LOCAL_DRAG_TYPE = 'application/x-zembrik-local-entry';
export const REMOTE_DRAG_TYPE = 'application/x-zembrik-remote-entry';
const PROGRESS_INTERVAL_MS = 60;
const COMMON_PATHS = ['/', '/home', '/root', '/var/www', '/var/log', '/usr/local', '/etc', '/opt', '/tmp'];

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

interface Props {
  tab: TabConfig;
  connected: boolean;
  deps: PaneDeps;
  savePaths(changes: Partial<TabConfig>): void;
  onClose?: () => void;
}

type Side = 'local' | 'remote';
type Clipboard = { mode: 'copy' | 'cut'; items: { name: string; is_dir: boolean }[]; sourcePath: string };
type Menu = { x: number; y: number; items: MenuItem[] };
type Parent = { parent: true; name: '..' };
const PARENT_ROW: Parent = { parent: true, name: '..' };
const isParent = (row: unknown): row is Parent => (row as Parent).parent === true;

// What one side's row adds to the shared row: `id` keys it in that side's
// selection, `folder` is where a drop on it goes.
interface RowParts {
  id: string;
  data: { 'data-path': string } | { 'data-name': string };
  title?: string;
  folder: string;
  onDragStart(event: DragEvent): void;
  onOpen(): void;
  menu(): MenuItem[];
  columns: ReactNode;
}

const protocolTitleKey = (tab: TabConfig) =>
  tab.shellType === 'ftp' ? 'sftp.protocolFtp' : tab.shellType === 'ftps' ? 'sftp.protocolFtps' : tab.sshFileProtocol === 'scp' ? 'sftp.protocolScp' : 'sftp.protocolSftp';

const DRIVE_KINDS: Record<string, [string, string]> = {
  fixed: ['sftp.driveLocal', 'sftp.driveTypeLocal'],
  removable: ['sftp.driveRemovable', 'sftp.driveTypeRemovable'],
  cdrom: ['sftp.driveCd', 'sftp.driveTypeCd'],
  network: ['sftp.driveNetwork', 'sftp.driveTypeNetwork'],
  ramdisk: ['sftp.driveRam', 'sftp.driveTypeRam'],
};
const driveKind = (kind: string) => DRIVE_KINDS[kind] ?? ['sftp.driveUnknown', 'sftp.driveTypeUnknown'];

function SortHead({ field, label, order, onSort }: { field: SortField; label: string; order: SortOrder; onSort(field: SortField): void }) {
  const mark = order.field === field ? (order.direction === 'asc' ? ' ▲' : ' ▼') : '';
  return (
    <button type="button" className={`fm-head fm-col-${field}`} onClick={() => onSort(field)}>
      {label}
      {mark}
    </button>
  );
}

const LOCAL_COLUMNS: [SortField, string][] = [
  ['name', 'sftp.colName'],
  ['size', 'sftp.colSize'],
  ['type', 'sftp.colType'],
  ['modified', 'sftp.colModified'],
];
const REMOTE_COLUMNS: [SortField, string][] = [
  ['name', 'sftp.colName'],
  ['size', 'sftp.colSize'],
  ['permissions', 'sftp.colPermissions'],
  ['owner', 'sftp.colOwner'],
  ['modified', 'sftp.colModified'],
];

/** One side's head row: the select-all box and a sorting button per column. */
function ListHeads({ columns, order, onOrder, total, checked, onToggle }: {
  columns: [SortField, string][];
  order: SortOrder;
  onOrder(order: SortOrder): void;
  total: number;
  checked: number;
  onToggle(): void;
}) {
  const { t } = useTranslation();
  return (
    <div className="fm-heads">
      <HeadCheck total={total} checked={checked} onToggle={onToggle} title={t('sftp.selectAll')} />
      {columns.map(([field, label]) => (
        <SortHead key={field} field={field} label={t(label)} order={order} onSort={(chosen) => onOrder(nextSort(order, chosen))} />
      ))}
    </div>
  );
}

function HeadCheck({ total, checked, onToggle, title }: { total: number; checked: number; onToggle(): void; title: string }) {
  return (
    <input
      type="checkbox"
      className="fm-check"
      title={title}
      disabled={total === 0}
      checked={total > 0 && checked === total}
      ref={(element) => {
        if (element) element.indeterminate = checked > 0 && checked < total;
      }}
      onChange={onToggle}
    />
  );
}

export function FileManagerPane({ tab, connected, deps, savePaths, onClose }: Props) {
  const { t } = useTranslation();
  const { api, queue, dialogs, storage } = deps;
  const ftp = isFtpKind(tab.shellType);
  const files = useMemo(() => remoteFiles(api, tab.id, tab.shellType), [api, tab.id, tab.shellType]);
  const cached = paneCache.get(tab.id);

  const [localPath, setLocalPath] = useState(cached?.localPath ?? '');
  const [localEntries, setLocalEntries] = useState<LocalEntry[]>(cached?.localEntries ?? []);
  const [remotePath, setRemotePath] = useState(cached?.remotePath ?? '');
  const [remoteEntries, setRemoteEntries] = useState<RemoteEntry[]>(cached?.remoteEntries ?? []);
  const [highLocal, setHighLocal] = useState<string | null>(cached?.highlightedLocal ?? null);
  const [highRemote, setHighRemote] = useState<string | null>(cached?.highlightedRemote ?? null);
  const [checkedLocal, setCheckedLocal] = useState<Set<string>>(new Set());
  const [checkedRemote, setCheckedRemote] = useState<Set<string>>(new Set());
  const [localSort, setLocalSort] = useState<SortOrder>(DEFAULT_SORT);
  const [remoteSort, setRemoteSort] = useState<SortOrder>(DEFAULT_SORT);
  const [lastSide, setLastSide] = useState<Side>('remote');
  const [listing, setListing] = useState<Side | null>(null);
  const [banner, setBanner] = useState('');
  const [drives, setDrives] = useState<DriveInfo[]>([]);
  const [recent, setRecent] = useState(() => readRecentRemotePaths(storage));
  const [dropTarget, setDropTarget] = useState<{ side: Side; folder: string } | null>(null);
  const [showHidden, setShowHidden] = useState(() => readShowHidden(storage));
  const [editorPath, setEditorPath] = useState(() => readEditorPath(storage));
  const [localField, setLocalField] = useState(localPath);
  const [remoteField, setRemoteField] = useState(remotePath);
  const [busy, setBusy] = useState<string | null>(null);
  const [progress, setProgress] = useState<PaneProgress | null>(null);
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [properties, setProperties] = useState<RemoteEntry | null>(null);
  const [preview, setPreview] = useState<SyncItem[] | null>(null);
  const [edits, setEdits] = useState<readonly EditEntry[]>([]);
  const [band, setBand] = useState<{ top: number; y0: number; y1: number } | null>(null);
  const loaded = useRef(cached !== undefined);
  const currentOp = useRef('');
  const gate = useRef(createProgressGate(PROGRESS_INTERVAL_MS));
  const state = useRef({ remotePath, localPath });
  state.current = { remotePath, localPath };

  // Mirror into the cache for the next opening of the tab's pane.
  useEffect(() => {
    if (!loaded.current) return;
    paneCache.set(tab.id, { localPath, remotePath, localEntries, remoteEntries, highlightedLocal: highLocal, highlightedRemote: highRemote });
  }, [tab.id, localPath, remotePath, localEntries, remoteEntries, highLocal, highRemote]);

  useEffect(() => {
    const reread = () => {
      setShowHidden(readShowHidden(storage));
      setEditorPath(readEditorPath(storage));
    };
    window.addEventListener(PREFERENCES_CHANGED, reread);
    return () => window.removeEventListener(PREFERENCES_CHANGED, reread);
  }, [storage]);

  const listLocal = useCallback(
    async (path: string): Promise<boolean> => {
      if (path === '') return false;
      setListing('local');
      setBanner('');
      try {
        const entries = await api.localList(path);
        setLocalPath(path);
        setLocalField(path);
        setLocalEntries(entries);
        setHighLocal(null);
        setCheckedLocal(new Set());
        savePaths(ftp ? { ftpLocalPath: path } : { sftpLocalPath: path });
        return true;
      } catch (error) {
        setBanner(failureText(error));
        return false;
      } finally {
        setListing(null);
      }
    },
    [api, ftp, savePaths],
  );

  const listRemote = useCallback(
    async (path: string): Promise<boolean> => {
      if (!connected) return false;
      setListing('remote');
      setBanner('');
      try {
        // Names that would leave the folder they are joined to are never shown or transferred.
        const entries = (await files.list(path)).filter((entry) => isSafeEntryName(entry.name));
        setRemotePath(path);
        setRemoteField(path);
        setRemoteEntries(entries);
        setHighRemote(null);
        setCheckedRemote(new Set());
        savePaths(ftp ? { ftpRemotePath: path } : { sftpRemotePath: path });
        setRecent(rememberRemotePath(storage, path));
        return true;
      } catch (error) {
        setBanner(failureText(error));
        return false;
      } finally {
        setListing(null);
      }
    },
    [connected, files, ftp, savePaths, storage],
  );

  const showThisPc = useCallback(async () => {
    setLocalPath('');
    setLocalField('');
    setLocalEntries([]);
    try {
      setDrives(await api.localDrives());
    } catch (error) {
      setBanner(failureText(error));
    }
  }, [api]);

  // First load, once the tab counts as connected.
  useEffect(() => {
    if (!connected || loaded.current) return;
    loaded.current = true;
    const savedLocal = (ftp ? tab.ftpLocalPath : tab.sftpLocalPath) ?? '';
    if (savedLocal.trim() !== '') void listLocal(savedLocal);
    else
      void (api.localDesktopPath() as Promise<string>).then(
        (desktop) => (desktop ? void listLocal(desktop) : void showThisPc()),
        () => undefined,
      );
    const savedRemote = ((ftp ? tab.ftpRemotePath : tab.sftpRemotePath) ?? '').trim();
    void listRemote(savedRemote === '' ? '/' : savedRemote);
  }, [connected, ftp, tab, api, listLocal, listRemote, showThisPc]);

  // Transfers of this tab that end refresh the side they changed.
  useEffect(
    () =>
      queue.onFinished((entry) => {
        if (entry.tabId !== tab.id) return;
        const { remotePath: shownRemote, localPath: shownLocal } = state.current;
        const refresh = entry.direction === 'upload' ? listRemote(shownRemote) : shownLocal ? listLocal(shownLocal) : Promise.resolve(true);
        void refresh.then((ok) => !ok && setBanner(t('sftp.refreshAfterTransferFailed')));
      }),
    [queue, tab.id, listLocal, listRemote, t],
  );

  // Progress of the pane's own copies.
  useEffect(
    () =>
      deps.subscribeProgress((event) => {
        if (event.tabId !== tab.id || event.opId !== currentOp.current || currentOp.current === '') return;
        if (!gate.current.accepts(event)) return;
        setProgress((now) =>
          now && {
            ...now,
            name: event.current ? event.current : now.name,
            itemRatio: itemRatio(event),
            doneFiles: event.doneFiles,
            totalFiles: event.totalFiles,
          },
        );
      }),
    [deps, tab.id],
  );

  const watch = useMemo(
    () =>
      createEditWatch({
        files,
        localStat: (path) => api.localStat(path),
        openFile: (path, editor) => api.localOpenFile(path, editor),
        confirmOverwrite: (name) => dialogs.confirm(t('sftp.editRemoteChanged', { name })),
        remoteChangedText: t('sftp.editConflictError'),
        uploaded: (path) => {
          if (remoteFolderOf(path) === state.current.remotePath) void listRemote(state.current.remotePath);
        },
        changed: setEdits,
      }),
    [files, api, dialogs, t, listRemote],
  );

  // The upload watch: a tick every 1.8 s while the pane is usable and something is edited.
  useEffect(() => {
    if (!connected || edits.length === 0) return;
    const timer = setInterval(() => void watch.tick(), EDIT_WATCH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [connected, edits, watch]);

  const shownLocal = useMemo(() => sortEntries(visibleLocal(localEntries, showHidden), localSort), [localEntries, showHidden, localSort]);
  const shownRemote = useMemo(() => sortEntries(visibleRemote(remoteEntries, showHidden), remoteSort), [remoteEntries, showHidden, remoteSort]);
  const checkedLocalShown = shownLocal.filter((entry) => checkedLocal.has(entry.path));
  const checkedRemoteShown = shownRemote.filter((entry) => checkedRemote.has(entry.name));
  const highlightedLocal = shownLocal.find((entry) => entry.path === highLocal) ?? null;
  const highlightedRemote = shownRemote.find((entry) => entry.name === highRemote) ?? null;
  const isBusy = busy !== null;

  async function runBusy(text: string, work: () => Promise<void>): Promise<void> {
    setBusy(text);
    try {
      await work();
    } catch (error) {
      setBanner(failureText(error));
    } finally {
      setBusy(null);
    }
  }

  const enqueue = (fields: Omit<NewTransfer, 'tabId' | 'protocol'>) => queue.enqueue({ ...fields, tabId: tab.id, protocol: ftp ? 'ftp' : 'sftp' });

  const uploadEntries = (entries: readonly Pick<LocalEntry, 'name' | 'path' | 'is_dir'>[], folder = remotePath) => {
    for (const entry of entries)
      enqueue({ direction: 'upload', name: entry.name, localPath: entry.path, remotePath: remoteJoin(folder, entry.name), isTree: entry.is_dir });
    setCheckedLocal(new Set());
  };
  const downloadEntries = (entries: readonly Pick<RemoteEntry, 'name' | 'is_dir'>[], folder = localPath, from = remotePath) => {
    if (!folder) return;
    for (const entry of entries) {
      if (!isSafeEntryName(entry.name)) continue;
      enqueue({ direction: 'download', name: entry.name, localPath: localJoin(folder, entry.name), remotePath: remoteJoin(from, entry.name), isTree: entry.is_dir });
    }
    setCheckedRemote(new Set());
  };
  const uploadSelection = () => uploadEntries(checkedLocalShown.length > 0 ? checkedLocalShown : highlightedLocal ? [highlightedLocal] : []);
  const downloadSelection = () => downloadEntries(checkedRemoteShown.length > 0 ? checkedRemoteShown : highlightedRemote ? [highlightedRemote] : []);
  const uploadCount = checkedLocalShown.length > 0 ? ` (${checkedLocalShown.length})` : '';
  const canUpload = connected && (checkedLocalShown.length > 0 || highlightedLocal !== null) && !isBusy;
  const canDownload = connected && localPath !== '' && (checkedRemoteShown.length > 0 || highlightedRemote !== null) && !isBusy;

  // Operations on the remote side.
  const newRemoteFolder = () => {
    const name = folderNameToCreate(dialogs.prompt(t('sftp.folderNamePrompt'), ''), 'remote');
    if (name === null) return;
    void runBusy(t('sftp.creatingFolder', { name }), async () => {
      await files.mkdir(remoteJoin(remotePath, name));
      await listRemote(remotePath);
    });
  };
  const newLocalFolder = () => {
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
    const targets = checkedRemoteShown;
    if (targets.length === 0) {
      if (highlightedRemote) deleteRemote(highlightedRemote);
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
      if (failed > 0) setBanner(`${t('sftp.deleteManyFailed', { failed, total: targets.length })} (${last})`);
    });
  };
  const deleteLocal = (entry: LocalEntry) => {
    if (!confirmDelete(entry)) return;
    void runBusy(t('sftp.deleting', { name: entry.name }), async () => {
      await api.localRemove(entry.path, entry.is_dir);
      await listLocal(localPath);
    });
  };
  const rename = (entry: RemoteEntry) => {
    const verdict = renameVerdict(entry.name, dialogs.prompt(t('sftp.renamePrompt', { name: entry.name }), entry.name));
    if (verdict.kind === 'skip') return;
    if (verdict.kind === 'invalid') return setBanner(t('sftp.nameInvalid'));
    void runBusy(t('sftp.renaming', { name: entry.name }), async () => {
      await files.rename(remoteJoin(remotePath, entry.name), remoteJoin(remotePath, verdict.name));
      await listRemote(remotePath);
    });
  };
  const move = (entry: RemoteEntry) => {
    const full = remoteJoin(remotePath, entry.name);
    const target = targetPath(full, dialogs.prompt(t('sftp.movePrompt', { name: entry.name }), full));
    if (target === null) return;
    void runBusy(t('sftp.moving', { name: entry.name }), async () => {
      await files.rename(full, target);
      await listRemote(remotePath);
    });
  };
  const startOp = (total: number, name: string) => {
    const opId = newOpId();
    currentOp.current = opId;
    gate.current.restart();
    setProgress({ opId, index: 0, total, name, itemRatio: -1 });
    return opId;
  };
  const endOp = () => {
    currentOp.current = '';
    setProgress(null);
  };
  const duplicate = (entry: RemoteEntry) => {
    if (ftp && entry.is_dir) return setBanner(t('sftp.ftpNoFolderCopy'));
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
    const items = row && !(checkedRemote.has(row.name) && checkedRemoteShown.length > 0) ? [row] : checkedRemoteShown.length > 0 ? checkedRemoteShown : row ? [row] : [];
    if (items.length === 0) return;
    setClipboard({ mode, items: items.map(({ name, is_dir }) => ({ name, is_dir })), sourcePath: remotePath });
  };
  const canPaste = clipboard !== null && clipboard.items.length > 0 && connected && clipboard.sourcePath !== remotePath;
  const paste = () => {
    if (!canPaste || !clipboard) return;
    const { items, mode, sourcePath } = clipboard;
    const n = items.length;
    const counter = (i: number) => (n > 1 ? ` (${i}/${n})` : '');
    void runBusy(`${t('sftp.pasting')}${counter(1)}`, async () => {
      const opId = startOp(n, items[0].name);
      let setAside = false;
      try {
        for (const [i, item] of items.entries()) {
          setBusy(`${t('sftp.pasting')}${counter(i + 1)}`);
          setProgress({ opId, index: i, total: n, name: item.name, itemRatio: -1 });
          if (remoteEntries.some((entry) => entry.name === item.name) && !dialogs.confirm(t('sftp.overwritePrompt', { name: item.name }))) continue;
          const source = remoteJoin(sourcePath, item.name);
          const target = remoteJoin(remotePath, item.name);
          if (mode === 'cut') await files.rename(source, target);
          else if (ftp && item.is_dir) setAside = true;
          else await files.copy(source, target, item.is_dir, opId);
        }
        if (mode === 'cut') setClipboard(null);
        await listRemote(remotePath);
        if (setAside) setBanner(t('sftp.ftpNoFolderCopy'));
      } finally {
        endOp();
      }
    });
  };
  const customCommand = (entry: RemoteEntry) => {
    const full = remoteJoin(remotePath, entry.name);
    const line = customCommandLine(dialogs.prompt(t('sftp.customCommandPrompt', { name: entry.name }), 'ls -l !'), full);
    if (line === null) return;
    void runBusy(t('sftp.runningCommand'), async () => {
      const output = String((await api.sshExec(tab.id, line)) ?? '').trim();
      dialogs.alert(output === '' ? t('sftp.commandNoOutput') : output);
    });
  };
  const openEdit = (entry: RemoteEntry) => {
    if (entry.is_dir || !connected) return;
    void (async () => {
      setBusy(t('sftp.preparingEdit', { name: entry.name }));
      setBanner('');
      try {
        await watch.open(entry.name, remoteJoin(remotePath, entry.name), editorPath || null);
      } catch (error) {
        setBanner(failureText(error));
      } finally {
        setBusy(null);
      }
    })();
  };
  const chooseEditor = async () => {
    const chosen = await (api.selectFile as (options: unknown) => Promise<string | null>)({
      filters: [
        { name: t('sftp.editorFilter'), extensions: ['exe', 'cmd', 'bat', 'com', 'app', 'sh', '*'] },
        { name: t('sftp.allFiles'), extensions: ['*'] },
      ],
    });
    if (chosen) writeEditorPath(storage, chosen, deps.announce);
  };
  const openLocal = (entry: LocalEntry) => {
    if (entry.is_dir) return void listLocal(entry.path);
    void api.localOpenFile(entry.path, editorPath || null).catch((error: unknown) => setBanner(failureText(error)));
  };
  const copyText = (text: string) => void api.copyText(text).catch(() => undefined);

  // Keys act on the remote side when it had the last mouse press.
  const keyState = useRef({ lastSide, highlightedRemote, localPath });
  keyState.current = { lastSide, highlightedRemote, localPath };
  const keyActions = useRef<Record<string, (row: RemoteEntry | null) => void>>({});
  keyActions.current = {
    paste: () => paste(),
    cut: (row) => putOnClipboard('cut', row),
    copy: (row) => putOnClipboard('copy', row),
    duplicate: (row) => row && duplicate(row),
    move: (row) => row && move(row),
    download: (row) => row && !row.is_dir && downloadEntries([row]),
    rename: (row) => row && rename(row),
    delete: (row) => row && deleteRemote(row),
    properties: (row) => row && setProperties(row),
    selectAll: () => toggleAll(lastSide),
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
      const ctrl = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (ctrl && key === 'a') {
        event.preventDefault();
        return keyActions.current.selectAll(null);
      }
      if (keyState.current.lastSide !== 'remote') return;
      const row = keyState.current.highlightedRemote;
      const action =
        ctrl && !event.shiftKey ? ({ v: 'paste', x: 'cut', c: 'copy' } as Record<string, string>)[key]
        : event.shiftKey && event.key === 'F5' ? 'duplicate'
        : event.shiftKey && event.key === 'F6' ? 'move'
        : !event.shiftKey && !ctrl ? ({ F5: 'download', F2: 'rename', F8: 'delete', F9: 'properties' } as Record<string, string>)[event.key]
        : undefined;
      if (!action || (action !== 'paste' && !row)) return;
      event.preventDefault();
      keyActions.current[action](row);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  function toggleAll(side: Side) {
    if (side === 'local') {
      const all = shownLocal.length > 0 && checkedLocalShown.length === shownLocal.length;
      setCheckedLocal(all ? new Set() : new Set(shownLocal.map((entry) => entry.path)));
    } else {
      const all = shownRemote.length > 0 && checkedRemoteShown.length === shownRemote.length;
      setCheckedRemote(all ? new Set() : new Set(shownRemote.map((entry) => entry.name)));
    }
  }
  const toggle = <T,>(set: Set<T>, key: T) => {
    const next = new Set(set);
    if (!next.delete(key)) next.add(key);
    return next;
  };

  // Drag and drop between the sides and from the desktop.
  const onLocalDragStart = (event: DragEvent, entry: LocalEntry) => {
    const rows = checkedLocal.has(entry.path) ? checkedLocalShown : [entry];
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
    event.dataTransfer.setData(REMOTE_DRAG_TYPE, JSON.stringify({ name: entry.name, path: remoteJoin(remotePath, entry.name), isDir: entry.is_dir }));
  };
  const remoteAccepts = (types: readonly string[]) => connected && (types.includes(LOCAL_DRAG_TYPE) || (!ftp && types.includes('Files')));
  const localAccepts = (types: readonly string[]) => localPath !== '' && types.includes(REMOTE_DRAG_TYPE);
  const onDragOver = (event: DragEvent, side: Side, folder: string) => {
    const types = [...event.dataTransfer.types];
    if (!(side === 'remote' ? remoteAccepts(types) : localAccepts(types))) {
      event.dataTransfer.dropEffect = 'none';
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'copy';
    if (dropTarget?.side !== side || dropTarget.folder !== folder) setDropTarget({ side, folder });
  };
  const onDrop = async (event: DragEvent, side: Side, folder: string) => {
    event.preventDefault();
    event.stopPropagation();
    setDropTarget(null);
    const data = event.dataTransfer;
    if (side === 'local') {
      if (!localAccepts([...data.types])) return;
      const dragged = JSON.parse(data.getData(REMOTE_DRAG_TYPE)) as { name: string; path: string; isDir: boolean };
      return downloadEntries([{ name: dragged.name, is_dir: dragged.isDir }], folder, remoteParent(dragged.path));
    }
    if (!remoteAccepts([...data.types])) return;
    if (data.types.includes(LOCAL_DRAG_TYPE)) {
      const dragged = JSON.parse(data.getData(LOCAL_DRAG_TYPE)) as { name: string; path: string; isDir: boolean }[];
      return uploadEntries(dragged.map(({ name, path, isDir }) => ({ name, path, is_dir: isDir })), folder);
    }
    try {
      const dropped = await deps.expandDrop(data);
      if (dropped.length === 0) throw new Error('empty');
      for (const { file, relativePath } of dropped)
        enqueue({ direction: 'upload', name: file.name, localPath: '', remotePath: remoteJoin(folder, relativePath), file });
    } catch {
      setBanner(t('sftp.dropFailed'));
    }
  };
  const dropHandlers = (side: Side, folder: string) => ({
    onDragOver: (event: DragEvent<HTMLDivElement>) => onDragOver(event, side, folder),
    onDrop: (event: DragEvent<HTMLDivElement>) => void onDrop(event, side, folder),
  });

  // Menus.
  const openMenu = (event: React.MouseEvent, items: MenuItem[]) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, items });
  };
  const remoteRowMenu = (row: RemoteEntry): MenuItem[] => [
    { label: t('sftp.open'), run: () => (row.is_dir ? void listRemote(remoteJoin(remotePath, row.name)) : openEdit(row)) },
    ...(row.is_dir ? [] : [{ label: t('sftp.edit'), run: () => openEdit(row) }]),
    ...(row.is_dir ? [] : [{ label: t('sftp.download'), hint: 'F5', disabled: !localPath, run: () => downloadEntries([row]) }]),
    {
      label: t('sftp.transfer'),
      disabled: isBusy || !localPath,
      run: () => downloadEntries(checkedRemote.has(row.name) ? checkedRemoteShown : [row]),
    },
    { label: t('sftp.duplicate'), hint: 'Shift+F5', disabled: ftp && row.is_dir, run: () => duplicate(row) },
    { label: t('sftp.move'), hint: 'Shift+F6', run: () => move(row) },
    { label: t('sftp.delete'), hint: 'F8', run: () => deleteRemote(row) },
    { label: t('sftp.rename'), hint: 'F2', run: () => rename(row) },
    'separator',
    { label: t('sftp.copyToClipboard'), hint: 'Ctrl+C', run: () => putOnClipboard('copy', row) },
    { label: t('sftp.cutToClipboard'), hint: 'Ctrl+X', run: () => putOnClipboard('cut', row) },
    { label: t('sftp.paste'), hint: 'Ctrl+V', disabled: !canPaste, run: paste },
    { label: t('sftp.copyFullPath'), run: () => copyText(remoteJoin(remotePath, row.name)) },
    { label: t('sftp.customCommand'), disabled: ftp, run: () => customCommand(row) },
    { label: t('sftp.fileName'), run: () => copyText(row.name) },
    { label: t('sftp.properties'), hint: 'F9', run: () => setProperties(row) },
  ];
  const remoteAreaMenu = (): MenuItem[] => [
    { label: t('sftp.paste'), disabled: !canPaste, run: paste },
    'separator',
    { label: t('sftp.newFolder'), disabled: isBusy, run: newRemoteFolder },
    { label: t('sftp.refresh'), disabled: isBusy, run: () => void listRemote(remotePath) },
  ];
  const localRowMenu = (row: LocalEntry): MenuItem[] => [
    { label: t('sftp.open'), run: () => openLocal(row) },
    ...(row.is_dir ? [] : [{ label: t('sftp.edit'), run: () => openLocal(row) }]),
    'separator',
    { label: t('sftp.transfer'), disabled: isBusy || !connected, run: () => uploadEntries(checkedLocal.has(row.path) ? checkedLocalShown : [row]) },
    'separator',
    { label: t('sftp.delete'), run: () => deleteLocal(row) },
  ];
  const chooseLocalFolder = async () => {
    const chosen = await (api.selectDirectory as () => Promise<string | null>)();
    if (chosen) void listLocal(chosen);
  };
  const localAreaMenu = (): MenuItem[] => [
    { label: t('sftp.newFolder'), disabled: isBusy || !localPath, run: newLocalFolder },
    { label: t('sftp.refresh'), disabled: isBusy || !localPath, run: () => void listLocal(localPath) },
    'separator',
    { label: t('sftp.thisPc'), disabled: isBusy, run: () => void showThisPc() },
    { label: t('sftp.chooseFolder'), disabled: isBusy, run: () => void chooseLocalFolder() },
  ];
  const drivesMenu = async (event: React.MouseEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    const show = (list: DriveInfo[]) =>
      setMenu({
        ...at,
        items: [{ label: t('sftp.thisPc'), heading: true }, ...(list.length === 0 ? [{ label: t('sftp.loading'), disabled: true }] : list.map((drive) => ({ label: driveName(drive), run: () => void listLocal(drive.path) })))],
      });
    show(drives);
    if (drives.length === 0) {
      const list = (await api.localDrives().catch(() => [])) ?? [];
      setDrives(list);
      show(list);
    }
  };
  const quickPaths = (event: React.MouseEvent) =>
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        { label: t('sftp.commonPaths'), heading: true },
        ...COMMON_PATHS.map((path) => ({ label: path, marked: path === remotePath, run: () => void listRemote(path) })),
        ...(recent.length > 0 ? [{ label: t('sftp.recent'), heading: true }, ...recent.map((path) => ({ label: path, marked: path === remotePath, run: () => void listRemote(path) }))] : []),
      ],
    });
  const driveName = (drive: DriveInfo) => {
    const letter = drive.letter || drive.path;
    if (drive.label && drive.label.trim() !== '') return drive.letter ? `${drive.label} (${drive.letter}:)` : `${drive.label} (${drive.path})`;
    return t(driveKind(drive.kind)[0], { letter });
  };

  // Rubber band on the local list: rows whose vertical extent meets the band are checked.
  const onLocalMouseDown = (event: React.MouseEvent<HTMLDivElement>) => {
    setLastSide('local');
    if (event.button !== 0 || (event.target as HTMLElement).closest('.fm-row')) return;
    const box = event.currentTarget.getBoundingClientRect();
    setBand({ top: box.top, y0: event.clientY, y1: event.clientY });
  };
  useEffect(() => {
    if (!band) return;
    const move = (event: MouseEvent) => setBand((now) => now && { ...now, y1: event.clientY });
    const up = () => {
      const low = Math.min(band.y0, band.y1);
      const high = Math.max(band.y0, band.y1);
      const hit = [...document.querySelectorAll<HTMLElement>(`[data-pane="${tab.id}"] .fm-local .fm-row[data-path]`)].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom >= low && box.top <= high;
      });
      if (hit.length > 0) setCheckedLocal((now) => new Set([...now, ...hit.map((row) => row.dataset.path!)]));
      setBand(null);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up, { once: true });
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [band, tab.id]);

  const title = t('sftp.paneTitle', { protocol: t(protocolTitleKey(tab)) });
  if (!connected)
    return (
      <section className="file-manager" data-pane={tab.id}>
        <header className="fm-title">
          <h2>{title}</h2>
          {onClose && <button type="button" className="panel-close" title={t('sftp.close')} aria-label={t('sftp.close')} onClick={onClose}>×</button>}
        </header>
        <p className="fm-not-connected">{t('sftp.notConnected')}</p>
      </section>
    );

  const atDriveRoot = isDriveRoot(localPath);
  const localRows: (LocalEntry | Parent)[] = localPath && !atDriveRoot && localPath !== '/' ? [PARENT_ROW, ...shownLocal] : shownLocal;
  const remoteRows: (RemoteEntry | Parent)[] = remotePath !== '/' && remotePath.trim() !== '' ? [PARENT_ROW, ...shownRemote] : shownRemote;
  const localUp = () => (atDriveRoot ? void showThisPc() : void listLocal(localParent(localPath)));
  const dropClass = (side: Side, folder: string) => (dropTarget?.side === side && dropTarget.folder === folder ? ' fm-drop' : '');
  const sideTip = t('sftp.sideTip');
  const emptyText = (side: Side, count: number): ReactNode =>
    listing === side ? <p className="fm-empty">{t('sftp.loading')}</p> : count === 0 ? <p className="fm-empty">{t('sftp.emptyFolder')}</p> : null;

  const selection = {
    local: { high: highLocal, setHigh: setHighLocal, checked: checkedLocal, setChecked: setCheckedLocal },
    remote: { high: highRemote, setHigh: setHighRemote, checked: checkedRemote, setChecked: setCheckedRemote },
  };
  const parentRow = (up: () => void, title?: string) => (
    <div key=".." className="fm-row fm-parent" title={title} onDoubleClick={up}>
      <span className="fm-check" />
      <span className="fm-icon" data-kind="folder" />
      <span className="fm-name">..</span>
    </div>
  );
  const entryRow = (side: Side, row: LocalEntry | RemoteEntry, parts: RowParts) => {
    const { high, setHigh, checked, setChecked } = selection[side];
    const { id } = parts;
    return (
      <div
        key={id}
        role="option"
        aria-selected={id === high}
        {...parts.data}
        title={parts.title}
        className={`fm-row${id === high ? ' fm-high' : ''}${checked.has(id) ? ' fm-checked' : ''}${row.is_dir ? dropClass(side, parts.folder) : ''}`}
        draggable
        onDragStart={parts.onDragStart}
        {...(row.is_dir ? dropHandlers(side, parts.folder) : {})}
        onClick={() => {
          setHigh(id);
          setChecked((now) => toggle(now, id));
        }}
        onDoubleClick={parts.onOpen}
        onContextMenu={(event) => openMenu(event, parts.menu())}
      >
        <input
          type="checkbox"
          className="fm-check"
          checked={checked.has(id)}
          onClick={(event) => event.stopPropagation()}
          onChange={() => setChecked((now) => toggle(now, id))}
        />
        <span className="fm-icon" data-kind={iconKind(row.name, row.is_dir)} />
        <span className="fm-name">{row.name}</span>
        <span className="fm-col-size">{row.is_dir ? '' : sizeText(row.size)}</span>
        {parts.columns}
        <span className="fm-col-modified">{modifiedText(row.modified)}</span>
      </div>
    );
  };
  const localRow = (row: LocalEntry | Parent) => {
    if (isParent(row)) return parentRow(localUp, t('sftp.upTip'));
    const type = typeOf(row.name, row.is_dir);
    return entryRow('local', row, {
      id: row.path,
      data: { 'data-path': row.path },
      folder: row.path,
      onDragStart: (event) => onLocalDragStart(event, row),
      onOpen: () => row.is_dir && void listLocal(row.path),
      menu: () => localRowMenu(row),
      columns: <span className="fm-col-type">{row.is_dir ? t('sftp.folder') : type ?? t('sftp.file')}</span>,
    });
  };
  const remoteRow = (row: RemoteEntry | Parent) => {
    if (isParent(row)) return parentRow(() => void listRemote(remoteParent(remotePath)));
    const full = remoteJoin(remotePath, row.name);
    return entryRow('remote', row, {
      id: row.name,
      data: { 'data-name': row.name },
      title: [row.name, row.is_dir ? '' : sizeText(row.size), row.permissions ?? '', row.owner ?? ''].join('\n'),
      folder: full,
      onDragStart: (event) => onRemoteDragStart(event, row),
      onOpen: () => (row.is_dir ? void listRemote(full) : openEdit(row)),
      menu: () => remoteRowMenu(row),
      columns: (
        <>
          <span className="fm-col-permissions">{row.permissions ?? ''}</span>
          <span className="fm-col-owner">{row.owner ?? ''}</span>
        </>
      ),
    });
  };
  const percent = progress ? panePercent(progress) : null;

  return (
    <section className="file-manager" data-pane={tab.id} onClick={() => setMenu(null)}>
      <header className="fm-title">
        <h2>{title}</h2>
        {onClose && <button type="button" className="panel-close" title={t('sftp.close')} aria-label={t('sftp.close')} onClick={onClose}>×</button>}
      </header>
      <div className="fm-commands">
        <button type="button" disabled={isBusy} onClick={() => void Promise.all([listRemote(remotePath), localPath ? listLocal(localPath) : null])}>{t('sftp.refresh')}</button>
        <button type="button" disabled={!canUpload} onClick={uploadSelection}>↑ {t('sftp.upload')}{uploadCount}</button>
        <button type="button" disabled={!canDownload} onClick={downloadSelection}>↓ {t('sftp.download')}</button>
        <button type="button" className={showHidden ? 'fm-on' : ''} title={t('sftp.hiddenTip')} onClick={() => writeShowHidden(storage, !showHidden, deps.announce)}>
          {t('sftp.hiddenFiles')}
        </button>
        <button type="button" disabled={isBusy || !localPath} onClick={() => setPreview(syncPreview(localEntries, remoteEntries))}>{t('sftp.syncPreview')}</button>
        <button type="button" disabled={isBusy || !highlightedRemote || highlightedRemote.is_dir} onClick={() => highlightedRemote && openEdit(highlightedRemote)}>{t('sftp.edit')}</button>
        <button type="button" disabled={isBusy} onClick={() => void chooseEditor()}>{t('sftp.chooseEditor')}</button>
      </div>
      {banner !== '' && <p className="fm-banner" role="alert">{banner}</p>}
      <div className="fm-sides">
        <div className={`fm-side fm-local${dropClass('local', localPath)}`} onMouseDown={onLocalMouseDown} {...(localPath ? dropHandlers('local', localPath) : {})} onDragLeave={(event) => !event.currentTarget.contains(event.relatedTarget as Node) && setDropTarget(null)}>
          <div className="fm-side-title" title={sideTip}>
            <strong>{t('sftp.local')}</strong>
            <button type="button" disabled={isBusy} title={atDriveRoot ? t('sftp.thisPc') : t('sftp.upTip')} onClick={localUp}>↑</button>
            <input className="fm-path" aria-label={t('sftp.localPath')} value={localField} onChange={(event) => setLocalField(event.target.value)} onKeyDown={(event) => event.key === 'Enter' && void listLocal(localField)} />
            <button type="button" disabled={isBusy} onClick={() => void listLocal(localField)}>→</button>
            <button type="button" disabled={isBusy} onClick={(event) => { event.stopPropagation(); void drivesMenu(event); }}>▾</button>
            <button type="button" disabled={isBusy || !localPath} title={t('sftp.newFolder')} onClick={newLocalFolder}>+</button>
            <button type="button" disabled={!canUpload} onClick={uploadSelection}>{t('sftp.transfer')}{uploadCount}</button>
            <button type="button" disabled={isBusy || !highlightedLocal} onClick={() => highlightedLocal && deleteLocal(highlightedLocal)}>{t('sftp.delete')}</button>
          </div>
          {localPath === '' ? (
            <div className="fm-rows fm-drives">
              {drives.length === 0 ? <p className="fm-empty">{t('sftp.chooseLocalFolder')}</p> : drives.map((drive) => (
                <div key={drive.path} className="fm-row" onDoubleClick={() => void listLocal(drive.path)}>
                  <span className="fm-icon" data-kind="drive">{drive.letter}</span>
                  <span className="fm-name">{driveName(drive)}</span>
                  <span className="fm-col-size">{drive.free !== null && drive.total !== null ? `${sizeText(drive.free)} / ${sizeText(drive.total)}` : ''}</span>
                  <span className="fm-col-type">{t(driveKind(drive.kind)[1])}</span>
                </div>
              ))}
            </div>
          ) : (
            <>
              <ListHeads columns={LOCAL_COLUMNS} order={localSort} onOrder={setLocalSort} total={shownLocal.length} checked={checkedLocalShown.length} onToggle={() => toggleAll('local')} />
              <VirtualRows items={listing === 'local' ? [] : localRows} row={localRow} label={localPath} handlers={{ onContextMenu: (event) => openMenu(event, localAreaMenu()) }}>
                {emptyText('local', shownLocal.length)}
              </VirtualRows>
              {band && <div className="fm-band" style={{ top: Math.min(band.y0, band.y1) - band.top, height: Math.abs(band.y1 - band.y0) }} />}
            </>
          )}
        </div>
        <div className={`fm-side fm-remote${dropClass('remote', remotePath)}`} onMouseDown={() => setLastSide('remote')} {...dropHandlers('remote', remotePath)} onDragLeave={(event) => !event.currentTarget.contains(event.relatedTarget as Node) && setDropTarget(null)}>
          <div className="fm-side-title" title={sideTip}>
            <strong>{t('sftp.remote')}</strong>
            <button type="button" disabled={isBusy} onClick={() => void listRemote(remoteParent(remotePath))}>↑</button>
            <input className="fm-path" aria-label={t('sftp.remotePath')} value={remoteField} onChange={(event) => setRemoteField(event.target.value)} onKeyDown={(event) => event.key === 'Enter' && void listRemote(remoteField)} />
            <button type="button" disabled={isBusy} onClick={() => void listRemote(remoteField)}>→</button>
            <button type="button" disabled={isBusy} title={t('sftp.quickPaths')} onClick={(event) => { event.stopPropagation(); quickPaths(event); }}>▾</button>
            <button type="button" disabled={!canUpload} onClick={uploadSelection}>{t('sftp.upload')}{uploadCount}</button>
            <button type="button" disabled={!canDownload} onClick={downloadSelection}>{t('sftp.download')}</button>
            <button type="button" disabled={!canDownload} onClick={downloadSelection}>{t('sftp.transfer')}</button>
            <button type="button" disabled={isBusy || (checkedRemoteShown.length === 0 && !highlightedRemote)} onClick={deleteRemoteChecked}>
              {t('sftp.delete')}{checkedRemoteShown.length > 0 ? ` (${checkedRemoteShown.length})` : ''}
            </button>
            <button type="button" disabled={isBusy || (checkedRemoteShown.length === 0 && !highlightedRemote)} title={t('sftp.copyTip')} onClick={() => putOnClipboard('copy', null)}>
              {t('sftp.copy')}{checkedRemoteShown.length > 1 ? ` (${checkedRemoteShown.length})` : ''}
            </button>
            <button type="button" disabled={isBusy || !canPaste} title={clipboard && clipboard.sourcePath === remotePath ? t('sftp.pasteSameFolderTip') : t('sftp.pasteTip')} onClick={paste}>
              {t('sftp.paste')}{clipboard && clipboard.items.length > 1 ? ` (${clipboard.items.length})` : ''}
            </button>
          </div>
          <ListHeads columns={REMOTE_COLUMNS} order={remoteSort} onOrder={setRemoteSort} total={shownRemote.length} checked={checkedRemoteShown.length} onToggle={() => toggleAll('remote')} />
          <VirtualRows items={listing === 'remote' ? [] : remoteRows} row={remoteRow} label={remotePath} handlers={{ onContextMenu: (event) => openMenu(event, remoteAreaMenu()) }}>
            {emptyText('remote', shownRemote.length)}
          </VirtualRows>
        </div>
      </div>
      {edits.length > 0 && (
        <section className="fm-edits" aria-label={t('sftp.remoteEdit')}>
          <header>
            <strong>{t('sftp.remoteEdit')}</strong>
            <span>{editorPath ? t('sftp.customEditor') : t('sftp.defaultEditor')}</span>
          </header>
          {edits.map((entry) => (
            <div key={entry.remotePath} className="fm-edit-row" data-status={entry.status}>
              <span className="fm-name">{entry.name}</span>
              <span>
                {entry.status === 'error' ? entry.error || t('sftp.editStatus.failed') : t(`sftp.editStatus.${entry.status}`)}
                {entry.encoding ? ` · ${t('sftp.encoding')}: ${entry.encoding.encoding}` : ''}
              </span>
              <button type="button" onClick={() => watch.stop(entry.remotePath)}>{t('sftp.stop')}</button>
            </div>
          ))}
        </section>
      )}
      {preview && (
        <div className="fm-dialog-backdrop">
          <div className="fm-dialog" role="dialog" aria-label={t('sftp.syncPreview')}>
            <header>
              <h3>{t('sftp.syncPreview')}</h3>
              <span>{t('sftp.syncCount', { count: preview.length })}</span>
            </header>
            {preview.length === 0 ? <p>{t('sftp.syncNothing')}</p> : (
              <ul className="fm-sync">
                {preview.map((item) => (
                  <li key={item.entry.path}>
                    <span className="fm-name">{item.entry.name}</span> <span>{t(`sftp.syncReason.${item.reason}`)}</span>
                  </li>
                ))}
              </ul>
            )}
            <footer>
              <button type="button" onClick={() => setPreview(null)}>{t('sftp.cancel')}</button>
              <button type="button" className="primary" disabled={preview.length === 0 || isBusy} onClick={() => {
                uploadEntries(preview.map((item) => ({ ...item.entry, is_dir: false })));
                setPreview(null);
              }}>{t('sftp.uploadChanges')}</button>
            </footer>
          </div>
        </div>
      )}
      {properties && (
        <PropertiesDialog api={api} tabId={tab.id} ftp={ftp} entry={properties} path={remoteJoin(remotePath, properties.name)} onClose={() => setProperties(null)} onSaved={() => void listRemote(remotePath)} />
      )}
      {menu && <ContextMenu {...menu} onClose={() => setMenu(null)} />}
      {busy !== null &&
        createPortal(
          <div className="fm-busy" role="status">
            <span className="fm-spinner" />
            <span>{busy}</span>
            {progress && (
              <>
                {percent !== null && <span className="fm-percent">{percent}%</span>}
                <div className={`tc-bar${percent === null ? ' indeterminate' : ''}`}>
                  <div style={percent === null ? undefined : { width: `${percent}%` }} />
                </div>
                <span className="fm-busy-name">
                  {progress.name}
                  {progress.totalFiles !== undefined && progress.totalFiles > 1 ? ` · ${progress.doneFiles}/${progress.totalFiles}` : ''}
                </span>
              </>
            )}
          </div>,
          floatStack(),
        )}
    </section>
  );
}
