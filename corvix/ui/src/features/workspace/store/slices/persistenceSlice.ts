import type { TabConfig, TabGroup, WorkspaceRecord } from '../../../../model/types';
import type { CloudMergeResult } from '../../logic/cloudMerge';
import { withoutDeskTickets } from '../../logic/loadCleanup';
import { normalizeAliasSettings, normalizeLanguage, normalizeRecording, normalizeSessionLog } from '../../logic/settingsNormalizers';
import { readStoredWorkspace } from '../../logic/storedWorkspace';
import { readUsageStats } from '../../logic/usageStats';
import { allIdle } from './terminalStatusSlice';
import type { WorkspaceSlice } from './workspaceSlice';

const PERSIST_DELAY_MS = 400;

/** Loading the workspace from the native store and saving it back. */
export interface PersistenceSlice extends Pick<WorkspaceRecord, 'connectedSessions'> {
  storeLoaded: boolean;
  /** Why the workspace could not be loaded; while set, nothing is saved over the stored one. */
  loadError: string | null;
  lastPersistError: string | null;

  loadFromStore(): Promise<void>;
  replaceState(record: Partial<WorkspaceRecord>): void;
  /**
   * Takes the tabs, groups and settings of a merged pulled workspace. The secrets
   * of the tabs in `pulledTabs` (the pulled records themselves) go with the next save.
   */
  adoptSyncedWorkspace(merged: SyncedWorkspace, pulledTabs: readonly TabConfig[]): void;
  persist(): void;
  persistNow(): Promise<boolean>;
}

export type SyncedWorkspace = Pick<
  CloudMergeResult,
  'tabs' | 'closedTabs' | 'groups' | 'activeTabId' | 'language' | 'theme' | 'cmdAliasSettings'
>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const arrayOr = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

const messageOf = (error: unknown): string =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);

export const createPersistenceSlice: WorkspaceSlice<PersistenceSlice> =
  ({ api, storage, secretEdits }) =>
  (set, get) => {
    let pendingSave: ReturnType<typeof setTimeout> | null = null;
    // Saves may answer out of order: only the latest one started sets or clears the error.
    let latestSave = 0;

    const cancelPendingSave = () => {
      if (pendingSave !== null) clearTimeout(pendingSave);
      pendingSave = null;
    };

    return {
      connectedSessions: [],
      storeLoaded: false,
      loadError: null,
      lastPersistError: null,

      async loadFromStore() {
        let answer: unknown;
        let failure: string | null = null;
        try {
          answer = await api.getStore();
        } catch (error) {
          failure = messageOf(error);
        }
        secretEdits.clear();
        if (!isObject(answer) || !Array.isArray(answer.tabs)) {
          set({
            tabs: [],
            closedTabs: [],
            groups: [],
            activeTabId: null,
            terminalStates: {},
            usageStats: readUsageStats(storage),
            connectedSessions: [],
            sessionsAwaitingRestore: [],
            storeLoaded: true,
            loadError: failure ?? 'the workspace answer holds no tab list',
          });
          return;
        }

        const { record, changed } = readStoredWorkspace(answer);
        set({
          ...record,
          terminalStates: allIdle(record.tabs),
          usageStats: readUsageStats(storage),
          sessionsAwaitingRestore: record.connectedSessions,
          storeLoaded: true,
          loadError: null,
        });
        if (changed) await get().persistNow();
      },

      replaceState(record) {
        const tabs = withoutDeskTickets(arrayOr<TabConfig>(record.tabs));
        const named = tabs.some((tab) => tab.id === record.activeTabId);
        secretEdits.clear();
        set({
          tabs,
          activeTabId: named ? record.activeTabId! : (tabs[0]?.id ?? null),
          terminalStates: allIdle(tabs),
          reconnectVersion: {},
          startVersion: {},
          disconnectVersion: {},
          closedTabs: arrayOr<TabConfig>(record.closedTabs),
          groups: arrayOr<TabGroup>(record.groups),
          defaultGroupCollapsed: record.defaultGroupCollapsed === true,
          language: normalizeLanguage(record.language),
          theme: record.theme ?? 'slate',
          cmdAliasSettings: normalizeAliasSettings(record.cmdAliasSettings),
          sessionLog: normalizeSessionLog(record.sessionLog),
          recording: normalizeRecording(record.recording),
        });
      },

      adoptSyncedWorkspace(merged, pulledTabs) {
        const pulled = new Set(pulledTabs);
        for (const tab of [...merged.tabs, ...merged.closedTabs]) if (pulled.has(tab)) secretEdits.note(tab.id, tab);
        const known = get().terminalStates;
        const added = merged.tabs.filter((tab) => !(tab.id in known));
        set({
          tabs: merged.tabs,
          closedTabs: merged.closedTabs,
          groups: merged.groups,
          activeTabId: merged.activeTabId,
          language: merged.language,
          theme: merged.theme,
          cmdAliasSettings: merged.cmdAliasSettings,
          terminalStates: { ...known, ...allIdle(added) },
        });
      },

      persist() {
        if (!get().storeLoaded) return;
        cancelPendingSave();
        pendingSave = setTimeout(() => void get().persistNow(), PERSIST_DELAY_MS);
      },

      async persistNow() {
        cancelPendingSave();
        // Never write over the stored workspace with one that was not loaded from it.
        if (!get().storeLoaded || get().loadError !== null) return false;
        const awaiting = new Set(get().sessionsAwaitingRestore);
        const connectedSessions = Object.entries(get().terminalStates)
          .filter(([id, state]) => state === 'connected' || awaiting.has(id))
          .map(([id]) => id);
        set({ connectedSessions });

        const state = get();
        const open = secretEdits.outgoing(state.tabs);
        const closed = secretEdits.outgoing(state.closedTabs);
        const record: WorkspaceRecord = {
          tabs: open.tabs,
          closedTabs: closed.tabs,
          groups: state.groups,
          defaultGroupCollapsed: state.defaultGroupCollapsed,
          activeTabId: state.activeTabId,
          language: state.language,
          theme: state.theme,
          cmdAliasSettings: state.cmdAliasSettings,
          connectedSessions,
          sessionLog: state.sessionLog,
          recording: state.recording,
        };
        const save = ++latestSave;
        try {
          await api.setStore(record);
        } catch (error) {
          const message = messageOf(error);
          if (save === latestSave && get().lastPersistError !== message) set({ lastPersistError: message });
          console.error('[persist] 本地存档写入失败：', message);
          return false;
        }
        const current = (tabId: string) =>
          get().tabs.find((tab) => tab.id === tabId) ?? get().closedTabs.find((tab) => tab.id === tabId);
        secretEdits.settle([...open.sent, ...closed.sent], current);
        if (save === latestSave && get().lastPersistError !== null) set({ lastPersistError: null });
        return true;
      },
    };
  };
