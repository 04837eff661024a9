// The account: the signed-in session and sync PIN (the account store), the
// sign-in dialog, and the account and sync panel.

export { accountStore, useAccount } from './store/sharedAccount';
export type { AccountState, AccountStore } from './store/accountStore';
export { LoginDialog, SyncAccountPanel } from './views/AccountViews';
