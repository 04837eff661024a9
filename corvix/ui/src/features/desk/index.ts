// Desk tabs as the shell sees them: the pane that keeps the viewer window in
// step with the tab.

export { DeskPane } from './views/DeskPane';
