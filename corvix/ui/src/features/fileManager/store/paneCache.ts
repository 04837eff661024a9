import type { LocalEntry, RemoteEntry } from '../logic/entries';

// What a pane showed for a tab, kept for the life of the page so that opening it
// again shows the same folders without a new listing.

export interface PaneCacheEntry {
  localPath: string;
  remotePath: string;
  localEntries: LocalEntry[];
  remoteEntries: RemoteEntry[];
  highlightedLocal: string | null;
  highlightedRemote: string | null;
}

export const paneCache = new Map<string, PaneCacheEntry>();
