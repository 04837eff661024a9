// Desk tabs as the shell sees them: the pane that keeps the viewer window in
// step with the tab, and the mark of a tab whose picture is not encrypted.

export { DeskPane } from './views/DeskPane';
export { PlainPictureMark } from './views/PlainPictureMark';
