import { useCallback, useEffect, useMemo, useState } from 'react';
import { useWorkspace, workspaceStore } from '../../workspace';
import type { TabConfig } from '../../../model/types';
import { announcePreferences, lateApi, onOpProgress, transferQueue } from '../store/transferQueueStore';
import { expandDrop } from './dropExpansion';
import { FileManagerPane, type PaneDeps } from './FileManagerPane';
import { TransferCenterView } from './TransferCenter';

const windowDialogs = {
  prompt: (message: string, value: string) => window.prompt(message, value),
  confirm: (message: string) => window.confirm(message),
  alert: (message: string) => window.alert(message),
};

/** The file manager of one tab over the page's API, the main store and the transfer queue. */
export function FileManager({ tab, onClose }: { tab: TabConfig; onClose?: () => void }) {
  const ftp = tab.shellType === 'ftp' || tab.shellType === 'ftps';
  const sshConnected = useWorkspace((state) => state.terminalStates[tab.id] === 'connected');
  const ftpReady = useFtpServerSaved(tab.id, ftp && (tab.ftpHost ?? '').trim() !== '');
  const connected = ftp ? ftpReady : sshConnected;
  const deps = useMemo<PaneDeps>(
    () => ({
      api: lateApi,
      queue: transferQueue,
      dialogs: windowDialogs,
      storage: localStorage,
      announce: announcePreferences,
      subscribeProgress: (handler) => {
        const pending = onOpProgress(handler);
        return () => void pending.then((stop) => stop()).catch(() => undefined);
      },
      expandDrop,
    }),
    [],
  );
  const savePaths = useCallback((changes: Partial<TabConfig>) => workspaceStore.getState().updateTab(tab.id, changes), [tab.id]);
  return <FileManagerPane key={tab.id} tab={tab} connected={connected} deps={deps} savePaths={savePaths} onClose={onClose} />;
}

/**
 * An FTP tab connects per command, and each command reads the tab from the
 * stored workspace: it is ready once it names a server and that is saved.
 * The view stays mounted from one FTP tab to the next, so each tab waits for
 * a save of its own.
 */
function useFtpServerSaved(tabId: string, namesServer: boolean): boolean {
  const [savedTabs, setSavedTabs] = useState<ReadonlySet<string>>(() => new Set());
  const saved = savedTabs.has(tabId);
  useEffect(() => {
    if (!namesServer || saved) return;
    let live = true;
    void workspaceStore
      .getState()
      .persistNow()
      .finally(() => live && setSavedTabs((tabs) => new Set(tabs).add(tabId)));
    return () => {
      live = false;
    };
  }, [tabId, namesServer, saved]);
  return namesServer && saved;
}

/** The main window's transfer centre. */
export const TransferCenter = () => <TransferCenterView queue={transferQueue} />;
