// RDP tabs as the shell sees them: the pane, its header button, the main
// window's fullscreen mode and overlay holes, and the toolbar window's page.

export { enterRdpFullscreen, exitRdpFullscreen, useFullscreenTab } from './store/rdpFullscreen';
export { RdpHeaderControls } from './views/RdpHeaderControls';
export { RdpPane } from './views/RdpPane';
export { useOverlayHoleTracker, useRdpFullscreenMode } from './views/useRdpFullscreenMode';

/** The toolbar window's page, loaded on demand only. */
export const loadRdpHudPage = () => import('./views/RdpHudPage');

// Shared with the desk pane: the pane's rectangle and the overlay-hole watcher.
export { paneBounds } from './logic/paneBounds';
export { startOverlayHoleTracker, watchDisplayScale } from './logic/overlayHoles';
