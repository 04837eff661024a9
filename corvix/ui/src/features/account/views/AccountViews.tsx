import { corvix, windowFacilities } from '../../../api';
import { pageStorage, workspaceStore } from '../../workspace';
import { syncCipher } from '../logic/syncCrypto';
import type { SsoProfile } from '../logic/signIn';
import { accountStore } from '../store/sharedAccount';
import { LoginDialogView } from './LoginDialogView';
import { SyncAccountPanelView, type SyncPanelDeps } from './SyncAccountPanelView';

const setLogin = (sessionId: string, user: SsoProfile | null) => accountStore.getState().setLogin(sessionId, user);

const SYNC_DEPS: SyncPanelDeps = {
  api: corvix,
  account: accountStore,
  workspace: workspaceStore,
  cipher: syncCipher,
  storage: pageStorage,
  now: () => new Date().toLocaleString(),
  openUrl: (url) => windowFacilities.openUrl(url),
};

/** The sign-in dialog on the page's API object and account store. */
export function LoginDialog({ onSuccess, onCancel }: { onSuccess(): void; onCancel(): void }) {
  return <LoginDialogView api={corvix} setLogin={setLogin} onSuccess={onSuccess} onCancel={onCancel} />;
}

/** The account and sync panel on the page's stores. */
export function SyncAccountPanel({ onClose }: { onClose(): void }) {
  return <SyncAccountPanelView deps={SYNC_DEPS} onClose={onClose} />;
}
