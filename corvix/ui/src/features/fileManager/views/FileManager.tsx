import { useCallback, useMemo } from 'react';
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
  const connected = useWorkspace((state) => ftp || state.terminalStates[tab.id] === 'connected');
  const deps = useMemo<PaneDeps>(
    () => ({
      api: lateApi as never,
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

/** The main window's transfer centre. */
export const TransferCenter = () => <TransferCenterView queue={transferQueue} />;
