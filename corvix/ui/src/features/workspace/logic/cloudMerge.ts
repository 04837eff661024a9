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

/**
 * Pulled items replace local ones of the same id (of two pulled items with one id
 * the later wins, and it replaces one local item); other local items stay where
 * they are; the remaining pulled items follow in the order their ids first appear.
 */
export function mergeById<T extends Identified>(local: readonly T[], pulled: readonly T[]): { items: T[]; counts: MergeCounts } {
  const waiting = new Map<string, T>();
  for (const item of pulled) waiting.set(item.id, item);
  let updated = 0;
  const merged = local.map((item) => {
    const replacement = waiting.get(item.id);
    if (!replacement) return item;
    waiting.delete(item.id);
    updated += 1;
    return replacement;
  });
  const added = [...waiting.values()];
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

/** A member that is not a list counts as an empty one. */
const listOf = <T>(value: readonly T[] | undefined): readonly T[] => (Array.isArray(value) ? value : []);

/** Merges a workspace pulled through settings sync into the local one; the pulled settings win. */
export function mergeCloudWorkspace(local: CloudWorkspace, pulled: CloudWorkspace): CloudMergeResult {
  const tabs = mergeById(listOf(local.tabs), listOf(pulled.tabs));
  const closedTabs = mergeById(listOf(local.closedTabs), listOf(pulled.closedTabs));
  const groups = mergeById(listOf(local.groups), listOf(pulled.groups));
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
