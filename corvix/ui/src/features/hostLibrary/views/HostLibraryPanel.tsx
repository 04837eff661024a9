import { useMemo } from 'react';
import { corvix } from '../../../api';
import { pageStorage, workspaceStore } from '../../workspace';
import { createHostLibrary } from '../logic/hostLibrary';
import { HostLibraryPanelView } from './HostLibraryPanelView';
import { SshConfigImportDialogView } from './SshConfigImportDialogView';

const workspace = () => workspaceStore.getState();
const sshConfigHosts = () => corvix.sshConfigHosts();

/** The host library dialog over the page's storage, credential store and workspace. */
export function HostLibraryPanel({ onClose }: { onClose(): void }) {
  const library = useMemo(() => createHostLibrary({ storage: pageStorage, secrets: corvix }), []);
  return <HostLibraryPanelView onClose={onClose} library={library} workspace={workspace} sshConfigHosts={sshConfigHosts} />;
}

/** The ~/.ssh/config import dialog; onImported gets the number of tabs created. */
export function SshConfigImportDialog({ onClose, onImported }: { onClose(): void; onImported(count: number): void }) {
  return <SshConfigImportDialogView onClose={onClose} onImported={onImported} workspace={workspace} sshConfigHosts={sshConfigHosts} />;
}
