import { newPaneId } from '../../../../model/ids';
import { layoutWithoutPane, layoutWithPane, MAIN_PANE, terminalIdOfPane } from '../../../../model/panes';
import type { SplitOrientation } from '../../../../model/types';
import { withoutTerminals } from './terminalStatusSlice';
import { tabOf, type WorkspaceSlice } from './workspaceSlice';

/** The split panes of a tab, each with a terminal of its own. */
export interface PanesSlice {
  splitTab(tabId: string, orientation: SplitOrientation): string | null;
  closeSplitPane(tabId: string, paneId: string): Promise<void>;
  setActivePane(tabId: string, paneId: string): void;
}

export const createPanesSlice: WorkspaceSlice<PanesSlice> =
  ({ api }) =>
  (set, get) => ({
    splitTab(tabId, orientation) {
      const tab = tabOf(get(), tabId);
      if (!tab) return null;
      const paneId = newPaneId();
      const paneTerminal = terminalIdOfPane(tabId, paneId);
      const state = get();
      set({
        tabs: state.tabs.map((candidate) =>
          candidate.id === tabId
            ? { ...candidate, splitLayout: layoutWithPane(candidate.splitLayout, orientation, paneId) }
            : candidate,
        ),
        terminalStates: { ...state.terminalStates, [paneTerminal]: 'idle' },
      });
      get().persist();
      const own = state.terminalStates[tabId];
      if (own === 'connected' || own === 'connecting') get().triggerStart(paneTerminal);
      return paneId;
    },

    async closeSplitPane(tabId, paneId) {
      const tab = tabOf(get(), tabId);
      const layout = tab?.splitLayout;
      if (!tab || !layout?.panes.includes(paneId)) return;
      const remaining = layoutWithoutPane(layout, paneId);
      const ended = [terminalIdOfPane(tabId, paneId)];
      // A tab that is no longer split shows its own terminal: a further pane left
      // on its own (when "main" was closed) has no place to show and ends too.
      const survivor = layout.panes.find((id) => id !== paneId);
      if (!remaining && survivor !== undefined && survivor !== MAIN_PANE) {
        ended.push(terminalIdOfPane(tabId, survivor));
      }
      set({
        ...withoutTerminals(get(), ended),
        tabs: get().tabs.map((candidate) => {
          if (candidate.id !== tabId) return candidate;
          const next = { ...candidate, splitLayout: remaining };
          if (!remaining) delete next.splitLayout;
          return next;
        }),
      });
      get().persist();
      await Promise.allSettled(ended.map((id) => api.destroyTerminal(id)));
    },

    setActivePane(tabId, paneId) {
      set({
        tabs: get().tabs.map((tab) =>
          tab.id === tabId && tab.splitLayout
            ? { ...tab, splitLayout: { ...tab.splitLayout, activePaneId: paneId } }
            : tab,
        ),
      });
    },
  });
