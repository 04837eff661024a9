// The main window's one fullscreen mode, wired to the host, the API object and
// the workspace; the fullscreen tab is kept in a small store for the views.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { corvix, windowFacilities } from '../../../api';
import { browserLanguages, effectiveLanguage } from '../../../i18n/locales';
import { workspaceStore } from '../../workspace';
import { createFullscreenMode, type FullscreenMode } from '../logic/fullscreenMode';
import { fullscreenLabel } from '../logic/rdpTarget';

const fullscreenStore = createStore<{ fullscreenTab: string | null }>(() => ({ fullscreenTab: null }));

export const useFullscreenTab = () => useStore(fullscreenStore, (state) => state.fullscreenTab);

const tabOf = (tabId: string) => workspaceStore.getState().tabs.find((tab) => tab.id === tabId);

let mode: FullscreenMode | null = null;

export function rdpFullscreen(): FullscreenMode {
  mode ??= createFullscreenMode({
    setHostFullscreen: (on) => windowFacilities.setFullscreen(on),
    onResize: (callback) => windowFacilities.onChanged(callback),
    focusMainWindow: () => windowFacilities.focusWindow(),
    minimizeMainWindow: () => windowFacilities.minimize(),
    createHud: (tabId) => {
      const { language, theme } = workspaceStore.getState();
      const tab = tabOf(tabId);
      const label = tab ? fullscreenLabel(tab) : '';
      return corvix.createRdpHudWindow(tabId, label, effectiveLanguage(language, browserLanguages(navigator)), theme, true);
    },
    setCover: (enable) => corvix.setRdpFullscreenCover(enable),
    // The keyboard goes to the tab's own window: a desk tab's is its viewer's.
    focusRdp: (tabId) => {
      const tab = tabOf(tabId);
      if (tab?.shellType !== 'desk') return corvix.focusRdp(tabId);
      return corvix.deskFocus(tab.deskDeviceId ?? '', tab.deskRoom ?? '');
    },
    emitHudState: (tabId, fullscreen) => corvix.emitRdpHudState(tabId, fullscreen),
    tabExists: (tabId) => tabOf(tabId) !== undefined,
    closeTab: (tabId) => void workspaceStore.getState().closeTab(tabId),
    onFullscreenTab: (fullscreenTab) => fullscreenStore.setState({ fullscreenTab }),
    log: console,
  });
  return mode;
}

export const enterRdpFullscreen = (tabId: string) => rdpFullscreen().enter(tabId);
export const exitRdpFullscreen = (keepHud = false) => rdpFullscreen().exit(keepHud);
