// The desk tabs whose picture comes over plain TCP (not encrypted), for the
// marks that the sidebar and the tab chips show beside their names.
import { createStore, useStore } from 'zustand';

const plainTabs = createStore<{ tabs: ReadonlySet<string> }>(() => ({ tabs: new Set<string>() }));

export function setPlainPicture(tabId: string, plain: boolean): void {
  const { tabs } = plainTabs.getState();
  if (tabs.has(tabId) === plain) return;
  const next = new Set(tabs);
  if (plain) next.add(tabId);
  else next.delete(tabId);
  plainTabs.setState({ tabs: next });
}

export const usePlainPicture = (tabId: string) => useStore(plainTabs, (state) => state.tabs.has(tabId));
