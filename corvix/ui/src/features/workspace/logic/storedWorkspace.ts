import type { TabConfig, TabGroup, Theme, WorkspaceRecord } from '../../../model/types';
import { cleanLoadedWorkspace } from './loadCleanup';
import { normalizeAliasSettings, normalizeLanguage, normalizeRecording, normalizeSessionLog } from './settingsNormalizers';

const arrayOr = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export interface StoredWorkspace {
  record: WorkspaceRecord;
  /** The clean-up removed or moved tabs, so the stored workspace is out of date. */
  changed: boolean;
}

/** The workspace as store_get answered it, cleaned and with its settings normalised. */
export function readStoredWorkspace(answer: Record<string, unknown>): StoredWorkspace {
  const cleaned = cleanLoadedWorkspace(arrayOr<TabConfig>(answer.tabs), arrayOr<TabGroup>(answer.groups));
  const tabs = cleaned.tabs;
  const received = typeof answer.activeTabId === 'string' ? answer.activeTabId : null;
  let activeTabId: string | null = received ?? tabs[0]?.id ?? null;
  if (activeTabId !== null && cleaned.removedTabIds.has(activeTabId)) activeTabId = tabs.at(-1)?.id ?? null;
  const connectedSessions = arrayOr<unknown>(answer.connectedSessions)
    .filter((id): id is string => typeof id === 'string')
    .filter((id) => !cleaned.removedTabIds.has(id.split(':')[0]));
  return {
    record: {
      tabs,
      closedTabs: arrayOr<TabConfig>(answer.closedTabs),
      groups: cleaned.groups,
      defaultGroupCollapsed: answer.defaultGroupCollapsed === true,
      activeTabId,
      language: normalizeLanguage(answer.language),
      theme: typeof answer.theme === 'string' ? (answer.theme as Theme) : 'slate',
      cmdAliasSettings: normalizeAliasSettings(answer.cmdAliasSettings),
      connectedSessions,
      sessionLog: normalizeSessionLog(answer.sessionLog),
      recording: normalizeRecording(answer.recording),
    },
    changed: cleaned.changed,
  };
}
