// The terminal feature as other features and the shell see it: the workspace
// store, its restore at start and the terminal views.

export { DEVICE_GROUP_ID } from './logic/deviceTabs';
export { newExpectRule } from './logic/expectRules';
export { createWorkspaceStore, type WorkspaceApi, type WorkspaceStore } from './store/createWorkspaceStore';
export { togglePause, toggleRecording } from './store/recordingState';
export {
  readRestoreMode,
  restoreSessions,
  restoringTerminals,
  RESTORE_MODE_KEY,
  staggeredStart,
  type RestoreMode,
} from './store/sessionRestore';
export { destroyTerminals } from './store/slices/tabsSlice';
export { pageStorage, useWorkspace, workspaceStore } from './store/workspaceStore';
export { CmdAliasesPanel } from './views/CmdAliasesPanel';
export { focusComposeBar } from './views/ComposeFooter';
export { SessionActivityDot, useSessionActivityFeed } from './views/SessionActivityDot';
export { SshAuthPromptModal } from './views/SshAuthPromptModal';
export { TerminalHeaderControls } from './views/TerminalHeaderControls';
export { TerminalTabView } from './views/TerminalTabView';
export { useExpectResponses } from './views/useExpectResponses';
export { ConnectionBanner } from './views/ConnectionBanner';
