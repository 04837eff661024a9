// The terminal feature as other features and the shell see it: recording
// controls, the terminal views and the browser tests' page of them.

export {
  addImportedSchemes,
  chooseColorScheme,
  chosenColorScheme,
  deleteColorScheme,
  listColorSchemes,
  parseColorSchemeFile,
  type ColorScheme,
} from './logic/colorSchemes';
export { openReplay, recordingStore, refreshRecording, togglePause, toggleRecording } from './store/recordingState';
export { CmdAliasesPanel } from './views/CmdAliasesPanel';
export { focusComposeBar, isComposeBarVisible, toggleComposeBar } from './views/ComposeFooter';
export { SessionActivityDot, useSessionActivityFeed } from './views/SessionActivityDot';
export { SshAuthPromptModal } from './views/SshAuthPromptModal';
export { RecordingReplaySlot, TerminalHeaderControls } from './views/TerminalHeaderControls';
export { RecordingReplay } from './views/RecordingReplay';
export { TerminalTabView } from './views/TerminalTabView';
export { useExpectResponses } from './views/useExpectResponses';
export { ConnectionBanner } from './views/ConnectionBanner';

/** The page of the terminal views' browser tests, loaded on demand only. */
export const loadTerminalHarness = () => import('./views/TerminalHarness');
