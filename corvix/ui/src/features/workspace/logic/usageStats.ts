export interface UsageStats {
  totalCreatedTabs: number;
}

const STORAGE_KEY = 'zembrik-terminal-manager.usageStats';

export function readUsageStats(storage: Storage | null): UsageStats {
  try {
    const stored = JSON.parse(storage?.getItem(STORAGE_KEY) ?? 'null') as Partial<UsageStats> | null;
    const total = stored?.totalCreatedTabs;
    return { totalCreatedTabs: typeof total === 'number' && total >= 0 ? total : 0 };
  } catch {
    return { totalCreatedTabs: 0 };
  }
}

export function writeUsageStats(storage: Storage | null, stats: UsageStats): void {
  try {
    storage?.setItem(STORAGE_KEY, JSON.stringify(stats));
  } catch {
    // A full or disabled storage only loses the count.
  }
}
