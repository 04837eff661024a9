import { modifiedSeconds, type LocalEntry, type RemoteEntry } from './entries';

// Which local files differ from the remote folder's: by name, files only, hidden ones included.

export type SyncReason = 'missing' | 'size' | 'newer';
export interface SyncItem {
  entry: LocalEntry;
  reason: SyncReason;
}

export function syncPreview(local: readonly LocalEntry[], remote: readonly RemoteEntry[]): SyncItem[] {
  const remoteFiles = new Map(remote.filter((entry) => !entry.is_dir).map((entry) => [entry.name, entry]));
  const items: SyncItem[] = [];
  for (const entry of local) {
    if (entry.is_dir) continue;
    const other = remoteFiles.get(entry.name);
    if (!other) items.push({ entry, reason: 'missing' });
    else if (other.size !== entry.size) items.push({ entry, reason: 'size' });
    else if ((modifiedSeconds(entry.modified) ?? 0) > (modifiedSeconds(other.modified) ?? 0) + 1) items.push({ entry, reason: 'newer' });
  }
  return items;
}
