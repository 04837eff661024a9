import type { SplitOrientation, SplitPaneLayout, TabConfig } from './types';

export const MAIN_PANE = 'main';
const PANE_MARKER = ':pane:';

export function paneTerminalId(tabId: string, paneId: string): string {
  return `${tabId}${PANE_MARKER}${paneId}`;
}

/** The pane "main" runs under the tab id itself, every other pane under its pane key. */
export function terminalIdOfPane(tabId: string, paneId: string): string {
  return paneId === MAIN_PANE ? tabId : paneTerminalId(tabId, paneId);
}

/** A tab's terminal ids in pane order; a tab with fewer than two panes has only its own id. */
export function terminalIdsOf(tab: Pick<TabConfig, 'id' | 'splitLayout'>): string[] {
  const panes = tab.splitLayout?.panes;
  if (!panes || panes.length < 2) return [tab.id];
  return panes.map((paneId) => terminalIdOfPane(tab.id, paneId));
}

/** The tab a terminal id belongs to; an id that starts with the marker is its own owner. */
export function ownerTabId(terminalId: string): string {
  const at = terminalId.indexOf(PANE_MARKER);
  return at > 0 ? terminalId.slice(0, at) : terminalId;
}

/** The layout after adding a pane; the first split starts the list with "main". */
export function layoutWithPane(
  layout: SplitPaneLayout | undefined,
  orientation: SplitOrientation,
  paneId: string,
): SplitPaneLayout {
  const panes = layout?.panes.length ? layout.panes : [MAIN_PANE];
  return { orientation, panes: [...panes, paneId], activePaneId: paneId };
}

/** The layout after removing a pane, or undefined once fewer than two panes are left. */
export function layoutWithoutPane(layout: SplitPaneLayout, paneId: string): SplitPaneLayout | undefined {
  const panes = layout.panes.filter((id) => id !== paneId);
  if (panes.length < 2) return undefined;
  const activePaneId = panes.includes(layout.activePaneId) ? layout.activePaneId : panes[0];
  return { ...layout, panes, activePaneId };
}
