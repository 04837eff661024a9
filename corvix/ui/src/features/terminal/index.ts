// The terminal feature as other features and the shell see it: recording
// controls and the terminal views.

export { newExpectRule } from './logic/expectRules';
export { togglePause, toggleRecording } from './store/recordingState';
export { CmdAliasesPanel } from './views/CmdAliasesPanel';
export { focusComposeBar } from './views/ComposeFooter';
export { SessionActivityDot, useSessionActivityFeed } from './views/SessionActivityDot';
export { SshAuthPromptModal } from './views/SshAuthPromptModal';
export { TerminalHeaderControls } from './views/TerminalHeaderControls';
export { TerminalTabView } from './views/TerminalTabView';
export { useExpectResponses } from './views/useExpectResponses';
export { ConnectionBanner } from './views/ConnectionBanner';
