import { useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { remoteJoin } from '../logic/paths';
import { readEditorPath, readRecentRemotePaths, readShowHidden } from '../logic/preferences';
import { remoteFiles, isFtpKind } from '../logic/remoteFiles';
import { paneCache } from '../store/paneCache';
import { createPaneStore } from '../store/paneStore';
import { BusyCard } from './BusyCard';
import { ContextMenu } from './ContextMenu';
import { EditList } from './EditList';
import { LocalSide } from './LocalSide';
import { PaneCommands } from './PaneCommands';
import { PaneContext, type PaneActions, type PaneDeps, type PaneEnv } from './paneEnv';
import { PaneTitle } from './PaneTitle';
import { PropertiesDialog } from './PropertiesDialog';
import { RemoteSide } from './RemoteSide';
import { SyncPreviewDialog } from './SyncPreviewDialog';
import { useBusyWork } from './useBusyWork';
import { useEditing } from './useEditing';
import { useFileOperations } from './useFileOperations';
import { useListing } from './useListing';
import { usePaneKeys } from './usePaneKeys';
import { usePaneMenus } from './usePaneMenus';
import { useRubberBand } from './useRubberBand';
import { useTransfers } from './useTransfers';
import './fileManager.css';

export type { PaneDeps, PaneDialogs } from './paneEnv';

interface Props {
  tab: TabConfig;
  connected: boolean;
  deps: PaneDeps;
  savePaths(changes: Partial<TabConfig>): void;
  onClose?: () => void;
}

/** The file manager of one tab: the local and the remote side with their commands, menus and dialogs. */
export function FileManagerPane({ tab, connected, deps, savePaths, onClose }: Props) {
  const { t } = useTranslation();
  const { api, storage } = deps;
  const ftp = isFtpKind(tab.shellType);
  const files = useMemo(() => remoteFiles(api, tab.id, tab.shellType), [api, tab.id, tab.shellType]);
  const [store] = useState(() =>
    createPaneStore({ cached: paneCache.get(tab.id), recent: readRecentRemotePaths(storage), showHidden: readShowHidden(storage), editorPath: readEditorPath(storage) }),
  );
  const env: PaneEnv = { tab, connected, deps, ftp, files, store, savePaths };

  const listing = useListing(env);
  const busyWork = useBusyWork(env);
  const editing = useEditing(env, listing);
  const transfers = useTransfers(env);
  const ops = useFileOperations(env, listing, busyWork);
  const menus = usePaneMenus(env, listing, transfers, ops, editing);
  const onLocalMouseDown = useRubberBand(env);
  usePaneKeys(store, ops, transfers);
  const actions: PaneActions = { ...listing, ...transfers, ...ops, ...editing, ...menus, onLocalMouseDown };

  const { menu, properties, remotePath, banner } = useStore(store);

  if (!connected)
    return (
      <section className="file-manager" data-pane={tab.id}>
        <PaneTitle tab={tab} onClose={onClose} />
        <p className="fm-not-connected">{t(ftp ? 'sftp.ftpNoServer' : 'sftp.notConnected')}</p>
      </section>
    );

  return (
    <PaneContext.Provider value={{ env, actions }}>
      <section className="file-manager" data-pane={tab.id} onClick={() => store.setState({ menu: null })}>
        <PaneTitle tab={tab} onClose={onClose} />
        <PaneCommands />
        {banner !== '' && <p className="fm-banner" role="alert">{banner}</p>}
        <div className="fm-sides">
          <LocalSide />
          <RemoteSide />
        </div>
        <EditList />
        <SyncPreviewDialog />
        {properties && (
          <PropertiesDialog api={api} tabId={tab.id} ftp={ftp} entry={properties} path={remoteJoin(remotePath, properties.name)} onClose={() => store.setState({ properties: null })} onSaved={() => void listing.listRemote(remotePath)} />
        )}
        {menu && <ContextMenu {...menu} onClose={() => store.setState({ menu: null })} />}
        <BusyCard />
      </section>
    </PaneContext.Provider>
  );
}
