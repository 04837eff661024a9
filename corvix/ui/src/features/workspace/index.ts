// The workspace as the features and the shell see it: the store of tabs, groups,
// split panes and settings, its saved record, and the restore of sessions at start.

export { DEFAULT_CMD_ALIASES } from './logic/cmdAliasDefaults';
export { DEVICE_GROUP_ID, deskTabsForDevice, rdpTabsForDevice } from './logic/deviceTabs';
export { mergeCloudWorkspace, type CloudMergeResult, type CloudWorkspace } from './logic/cloudMerge';
export { normalizeAliasSettings } from './logic/settingsNormalizers';
export { createWorkspaceStore, type WorkspaceApi, type WorkspaceStore } from './store/createWorkspaceStore';
export {
  readRestoreMode,
  restoreSessions,
  restoringTerminals,
  RESTORE_MODE_KEY,
  staggeredStart,
  type RestoreMode,
} from './store/sessionRestore';
export type { SyncedWorkspace } from './store/slices/persistenceSlice';
export { destroyTerminals } from './store/slices/tabsSlice';
export { pageStorage, useWorkspace, workspaceStore } from './store/workspaceStore';
