import { useEffect } from 'react';
import { corvix } from '../../../api';
import { workspaceStore } from '../../workspace';
import { startOverlayHoleTracker } from '../logic/overlayHoles';
import { rdpFullscreen } from '../store/rdpFullscreen';
import { useWorkspace } from '../../workspace';

const DESK_EXIT_FULLSCREEN = 'desk:exit-fullscreen';
const ignore = () => undefined;

/** The main window's side of the fullscreen mode: HUD commands, exit events, the tray and the tab list. */
export function useRdpFullscreenMode(): void {
  useEffect(() => {
    const mode = rdpFullscreen();
    const subscriptions = [
      corvix.onRdpHudCommand((tabId: string, action: string) => void mode.hudCommand(tabId, action)),
      corvix.onRdpExitFullscreen((tabId: string) => tabId === mode.fullscreenTab && void mode.exit()),
      corvix.subscribe(DESK_EXIT_FULLSCREEN, () => mode.fullscreenTab !== null && void mode.exit()),
      corvix.onToTray(() => mode.toTray()),
      corvix.onFromTray(() => mode.restored()),
    ];
    const onFocus = () => mode.restored();
    window.addEventListener('focus', onFocus);
    const stopTabs = workspaceStore.subscribe((now, before) => now.tabs !== before.tabs && mode.tabsChanged());
    return () => {
      subscriptions.forEach((pending) => void pending.then((stop) => stop(), ignore));
      window.removeEventListener('focus', onFocus);
      stopTabs();
    };
  }, []);
}

/** While the active tab is a connected RDP tab, the page's overlays are cut out of its client window. */
export function useOverlayHoleTracker(): void {
  const tabId = useWorkspace((state) => {
    const tab = state.tabs.find((candidate) => candidate.id === state.activeTabId);
    return tab?.shellType === 'rdp' && state.terminalStates[tab.id] === 'connected' ? tab.id : null;
  });
  useEffect(() => {
    if (tabId === null) return;
    return startOverlayHoleTracker(tabId, (id, holes) =>
      void corvix.setRdpOverlayHoles(id, holes.map(({ x, y, w, h }) => [x, y, w, h])).catch(ignore),
    );
  }, [tabId]);
}
