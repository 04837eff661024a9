import type { ShellType, TabConfig } from '../../../model/types';
import { staggeredStart } from '../../workspace';
import { tabFieldsOf, type HostLibrary, type HostLibraryEntry } from './hostLibrary';

export const CONNECT_SELECTED_INTERVAL_MS = 250;

/** What opening entries uses of the main store. */
export interface OpeningWorkspace {
  addTab(shellType?: ShellType, groupId?: string): TabConfig;
  updateTab(tabId: string, changes: Partial<TabConfig>): void;
  persistNow(): Promise<boolean>;
  triggerStart(terminalId: string): void;
}

function openAsTab(library: HostLibrary, workspace: OpeningWorkspace, entry: HostLibraryEntry): string {
  const tab = workspace.addTab('ssh');
  workspace.updateTab(tab.id, tabFieldsOf(entry));
  void library.markOpened(entry.id);
  return tab.id;
}

/** Opens one entry as a new active ssh tab; its session waits to be connected. */
export function openEntry(library: HostLibrary, workspace: OpeningWorkspace, entry: HostLibraryEntry): string {
  const tabId = openAsTab(library, workspace, entry);
  void workspace.persistNow();
  return tabId;
}

/** Opens the entries in library order and starts their sessions one after another. */
export function openEntries(library: HostLibrary, workspace: OpeningWorkspace, entries: readonly HostLibraryEntry[]): string[] {
  const tabIds = entries.map((entry) => openAsTab(library, workspace, entry));
  void workspace.persistNow();
  staggeredStart(tabIds, (tabId) => workspace.triggerStart(tabId), CONNECT_SELECTED_INTERVAL_MS);
  return tabIds;
}
