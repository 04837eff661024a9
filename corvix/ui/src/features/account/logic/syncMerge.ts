import { mergeCloudWorkspace, type CloudMergeResult, type CloudWorkspace } from '../../workspace';

export interface SyncedMerge extends CloudMergeResult {
  addedFromCloud: number;
  updatedFromCloud: number;
  keptLocalOnly: number;
}

/** The workspace merge of a pulled snapshot, with its counts summed over tabs, closed tabs and groups. */
export function mergeSyncedWorkspace(local: CloudWorkspace, snapshot: CloudWorkspace): SyncedMerge {
  const merged = mergeCloudWorkspace(local, snapshot);
  const lists = Object.values(merged.counts);
  const sum = (count: 'added' | 'updated' | 'kept') => lists.reduce((total, counts) => total + counts[count], 0);
  return { ...merged, addedFromCloud: sum('added'), updatedFromCloud: sum('updated'), keptLocalOnly: sum('kept') };
}
