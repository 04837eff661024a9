import type { CmdAliasSettings, TabConfig, TabGroup, Theme } from '../../../model/types';
import { normalizeAliasSettings, normalizeLanguage } from './settingsNormalizers';

export interface MergeCounts {
  added: number;
  updated: number;
  kept: number;
}

interface Identified {
  id: string;
}

/** Pulled items replace local ones of the same id; other local items stay; new pulled items follow. */
function mergeById<T extends Identified>(local: readonly T[], pulled: readonly T[]): { items: T[]; counts: MergeCounts } {
  const pulledById = new Map(pulled.map((item) => [item.id, item]));
  const localIds = new Set(local.map((item) => item.id));
  let updated = 0;
  const merged = local.map((item) => {
    const replacement = pulledById.get(item.id);
    if (!replacement) return item;
    updated += 1;
    return replacement;
  });
  const added = pulled.filter((item) => !localIds.has(item.id));
  return {
    items: [...merged, ...added],
    counts: { added: added.length, updated, kept: local.length - updated },
  };
}

export interface CloudWorkspace {
  tabs?: TabConfig[];
  closedTabs?: TabConfig[];
  groups?: TabGroup[];
  activeTabId?: string | null;
  language?: string;
  theme?: Theme;
  cmdAliasSettings?: unknown;
}

export interface CloudMergeResult {
  tabs: TabConfig[];
  closedTabs: TabConfig[];
  groups: TabGroup[];
  activeTabId: string | null;
  language: string;
  theme: Theme;
  cmdAliasSettings: CmdAliasSettings;
  counts: { tabs: MergeCounts; closedTabs: MergeCounts; groups: MergeCounts };
}

/** Merges a workspace pulled through settings sync into the local one; the pulled settings win. */
export function mergeCloudWorkspace(local: CloudWorkspace, pulled: CloudWorkspace): CloudMergeResult {
  const tabs = mergeById(local.tabs ?? [], pulled.tabs ?? []);
  const closedTabs = mergeById(local.closedTabs ?? [], pulled.closedTabs ?? []);
  const groups = mergeById(local.groups ?? [], pulled.groups ?? []);
  const names = (id: string | null | undefined) => typeof id === 'string' && tabs.items.some((tab) => tab.id === id);
  const activeTabId = names(local.activeTabId)
    ? local.activeTabId!
    : names(pulled.activeTabId)
      ? pulled.activeTabId!
      : (tabs.items[0]?.id ?? null);
  return {
    tabs: tabs.items,
    closedTabs: closedTabs.items,
    groups: groups.items,
    activeTabId,
    language: normalizeLanguage(pulled.language),
    theme: pulled.theme ?? 'slate',
    cmdAliasSettings: normalizeAliasSettings(pulled.cmdAliasSettings),
    counts: { tabs: tabs.counts, closedTabs: closedTabs.counts, groups: groups.counts },
  };
}
