import { createStore, type StoreApi } from 'zustand/vanilla';
import { newGroupId, newPaneId } from '../../../model/ids';
import { layoutWithoutPane, layoutWithPane, MAIN_PANE, terminalIdOfPane, terminalIdsOf } from '../../../model/panes';
import { defaultShellType } from '../../../model/shellTypes';
import { newTabRecord } from '../../../model/tabRecord';
import type {
  ShellType,
  SplitOrientation,
  TabConfig,
  TabGroup,
  TerminalState,
  Theme,
  WorkspaceRecord,
} from '../../../model/types';
import { DEVICE_GROUP_ID, trimmed } from '../logic/deviceTabs';
import { withoutDeskTickets } from '../logic/loadCleanup';
import { createSecretEdits } from '../logic/secretEdits';
import { readStoredWorkspace } from '../logic/storedWorkspace';
import {
  defaultAliasSettings,
  normalizeAliasSettings,
  normalizeLanguage,
  normalizeRecording,
  normalizeSessionLog,
  recordingDefaults,
  sessionLogDefaults,
} from '../logic/settingsNormalizers';
import { readUsageStats, writeUsageStats, type UsageStats } from '../logic/usageStats';

type PerTerminal<T> = Record<string, T>;

export const PERSIST_DELAY_MS = 400;
export const CLOSED_TABS_LIMIT = 20;
export const DESTROY_WAIT_MS = 3000;

/** The commands the store sends; the API object provides them. */
export interface WorkspaceApi {
  getStore(): Promise<unknown>;
  setStore(state: WorkspaceRecord): Promise<unknown>;
  sessionLogSetSettings(settings: unknown): Promise<unknown>;
  sessionRecSetSettings(settings: unknown): Promise<unknown>;
  destroyTerminal(terminalId: string): Promise<unknown>;
  deskSetVisible(deviceId: string, room: string, visible: boolean): Promise<unknown>;
  deskClose(deviceId: string, room: string): Promise<unknown>;
}

export interface WorkspaceState extends WorkspaceRecord {
  terminalStates: PerTerminal<TerminalState>;
  reconnectVersion: PerTerminal<number>;
  startVersion: PerTerminal<number>;
  disconnectVersion: PerTerminal<number>;
  storeLoaded: boolean;
  /** Why the workspace could not be loaded; while set, nothing is saved over the stored one. */
  loadError: string | null;
  lastPersistError: string | null;
  usageStats: UsageStats;
  /** Loaded connected sessions not yet restored; saves keep them in connectedSessions. */
  sessionsAwaitingRestore: string[];

  loadFromStore(): Promise<void>;
  addTab(shellType?: ShellType, groupId?: string): TabConfig;
  closeTab(tabId: string): Promise<void>;
  reopenClosedTab(tabId: string): void;
  removeTab(tabId: string): Promise<void>;
  setActiveTab(tabId: string | null): void;
  updateTab(tabId: string, changes: Partial<TabConfig>): void;
  splitTab(tabId: string, orientation: SplitOrientation): string | null;
  closeSplitPane(tabId: string, paneId: string): Promise<void>;
  setActivePane(tabId: string, paneId: string): void;
  setTerminalState(terminalId: string, state: TerminalState): void;
  triggerStart(terminalId: string): void;
  triggerReconnect(terminalId: string): void;
  disconnectTab(tabId: string): void;
  keepAwaitingRestore(terminalIds: readonly string[]): void;
  addGroup(name: string): TabGroup;
  ensureDeviceGroup(name: string): string;
  removeGroup(groupId: string): void;
  renameGroup(groupId: string, name: string): void;
  toggleGroupCollapse(groupId?: string): void;
  setAllGroupsCollapsed(collapsed: boolean): void;
  setLanguage(language: string): void;
  setTheme(theme: Theme): void;
  setCmdAliasSettings(settings: unknown): void;
  setSessionLogSettings(settings: unknown): void;
  setRecordingSettings(settings: unknown): void;
  replaceState(record: Partial<WorkspaceRecord>): void;
  persist(): void;
  persistNow(): Promise<boolean>;
}

export type WorkspaceStore = StoreApi<WorkspaceState>;

export interface WorkspaceDependencies {
  api: WorkspaceApi;
  /** The page's local storage (usage count). */
  storage: Storage | null;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const arrayOr = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

const messageOf = (error: unknown): string =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);

const without = <T>(map: PerTerminal<T>, ids: readonly string[]): PerTerminal<T> => {
  const next = { ...map };
  ids.forEach((id) => delete next[id]);
  return next;
};

const raised = (map: PerTerminal<number>, id: string): PerTerminal<number> => ({ ...map, [id]: (map[id] ?? 0) + 1 });

const allIdle = (tabs: readonly TabConfig[]): PerTerminal<TerminalState> =>
  Object.fromEntries(tabs.flatMap(terminalIdsOf).map((id) => [id, 'idle' as const]));

/** The tab that takes over when the active tab at `index` goes: the one now there, else the last. */
const successorAt = (tabs: readonly TabConfig[], index: number): string | null =>
  (tabs[index] ?? tabs[tabs.length - 1])?.id ?? null;

export function createWorkspaceStore({ api, storage }: WorkspaceDependencies): WorkspaceStore {
  const secretEdits = createSecretEdits();
  let pendingSave: ReturnType<typeof setTimeout> | null = null;

  const cancelPendingSave = () => {
    if (pendingSave !== null) clearTimeout(pendingSave);
    pendingSave = null;
  };

  /** Ends the sessions of the given terminals, waiting at most three seconds; failures do not matter. */
  const destroyTerminals = (terminalIds: readonly string[]): Promise<void> =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, DESTROY_WAIT_MS);
      void Promise.allSettled(terminalIds.map((id) => api.destroyTerminal(id))).then(() => {
        clearTimeout(timer);
        resolve();
      });
    });

  const closeDeskView = (tab: TabConfig) => {
    const deviceId = trimmed(tab.deskDeviceId);
    const room = trimmed(tab.deskRoom);
    if (tab.shellType !== 'desk' || deviceId === '' || room === '') return;
    void api
      .deskSetVisible(deviceId, room, false)
      .catch(() => undefined)
      .then(() => api.deskClose(deviceId, room))
      .catch(() => undefined);
  };

  return createStore<WorkspaceState>()((set, get) => {
    /** The per-terminal state without the given terminals. */
    const withoutTerminals = (ids: readonly string[]): Partial<WorkspaceState> => {
      const state = get();
      return {
        terminalStates: without(state.terminalStates, ids),
        reconnectVersion: without(state.reconnectVersion, ids),
        startVersion: without(state.startVersion, ids),
        disconnectVersion: without(state.disconnectVersion, ids),
        sessionsAwaitingRestore: state.sessionsAwaitingRestore.filter((id) => !ids.includes(id)),
      };
    };

    /** Takes a tab out of the open tabs with all its terminals' state; returns those terminal ids. */
    const takeOutOpenTab = (tab: TabConfig, extra: Partial<WorkspaceState>): string[] => {
      const state = get();
      const index = state.tabs.findIndex((candidate) => candidate.id === tab.id);
      const tabs = index < 0 ? state.tabs : state.tabs.filter((_, at) => at !== index);
      const ids = terminalIdsOf(tab);
      set({
        tabs,
        activeTabId: state.activeTabId === tab.id ? successorAt(tabs, index) : state.activeTabId,
        ...withoutTerminals(ids),
        ...extra,
      });
      return ids;
    };

    const updateGroups = (update: (groups: TabGroup[]) => TabGroup[]) => set({ groups: update(get().groups) });

    const findTab = (tabId: string) => get().tabs.find((tab) => tab.id === tabId);

    return {
      tabs: [],
      closedTabs: [],
      groups: [],
      defaultGroupCollapsed: false,
      activeTabId: null,
      language: 'system',
      theme: 'slate',
      cmdAliasSettings: defaultAliasSettings(),
      connectedSessions: [],
      sessionLog: sessionLogDefaults(),
      recording: recordingDefaults(),
      terminalStates: {},
      reconnectVersion: {},
      startVersion: {},
      disconnectVersion: {},
      storeLoaded: false,
      loadError: null,
      lastPersistError: null,
      usageStats: { totalCreatedTabs: 0 },
      sessionsAwaitingRestore: [],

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

      addTab(shellType = defaultShellType, groupId) {
        const tab = newTabRecord(shellType);
        if (groupId !== undefined) tab.groupId = groupId;
        const state = get();
        const usageStats = { totalCreatedTabs: state.usageStats.totalCreatedTabs + 1 };
        set({
          tabs: [...state.tabs, tab],
          activeTabId: tab.id,
          terminalStates: { ...state.terminalStates, [tab.id]: 'idle' },
          usageStats,
        });
        writeUsageStats(storage, usageStats);
        return tab;
      },

      async closeTab(tabId) {
        const tab = findTab(tabId);
        if (!tab) return;
        closeDeskView(tab);
        const closedTabs = [tab, ...get().closedTabs.filter((closed) => closed.id !== tabId)].slice(
          0,
          CLOSED_TABS_LIMIT,
        );
        const ids = takeOutOpenTab(tab, { closedTabs });
        get().persist();
        await destroyTerminals(ids);
      },

      reopenClosedTab(tabId) {
        const state = get();
        const tab = state.closedTabs.find((closed) => closed.id === tabId);
        if (!tab) return;
        set({
          closedTabs: state.closedTabs.filter((closed) => closed.id !== tabId),
          tabs: [...state.tabs, tab],
          activeTabId: tab.id,
          terminalStates: { ...state.terminalStates, ...allIdle([tab]) },
        });
        get().persist();
      },

      async removeTab(tabId) {
        const tab = findTab(tabId) ?? get().closedTabs.find((closed) => closed.id === tabId);
        if (!tab) return;
        closeDeskView(tab);
        secretEdits.forget(tabId);
        const ids = takeOutOpenTab(tab, { closedTabs: get().closedTabs.filter((closed) => closed.id !== tabId) });
        await destroyTerminals(ids);
      },

      setActiveTab(tabId) {
        set({ activeTabId: tabId });
      },

      updateTab(tabId, changes) {
        if (!findTab(tabId)) return;
        secretEdits.note(tabId, changes);
        set({
          tabs: get().tabs.map((tab) => {
            if (tab.id !== tabId) return tab;
            const next: TabConfig = { ...tab, ...changes };
            // A member given as undefined is removed, not kept as an empty slot.
            for (const [key, value] of Object.entries(changes)) if (value === undefined) delete next[key];
            return next;
          }),
        });
      },

      splitTab(tabId, orientation) {
        const tab = findTab(tabId);
        if (!tab) return null;
        const paneId = newPaneId();
        const paneTerminal = terminalIdOfPane(tabId, paneId);
        const state = get();
        set({
          tabs: state.tabs.map((candidate) =>
            candidate.id === tabId
              ? { ...candidate, splitLayout: layoutWithPane(candidate.splitLayout, orientation, paneId) }
              : candidate,
          ),
          terminalStates: { ...state.terminalStates, [paneTerminal]: 'idle' },
        });
        get().persist();
        const own = state.terminalStates[tabId];
        if (own === 'connected' || own === 'connecting') get().triggerStart(paneTerminal);
        return paneId;
      },

      async closeSplitPane(tabId, paneId) {
        const tab = findTab(tabId);
        const layout = tab?.splitLayout;
        if (!tab || !layout?.panes.includes(paneId)) return;
        const remaining = layoutWithoutPane(layout, paneId);
        const ended = [terminalIdOfPane(tabId, paneId)];
        // A tab that is no longer split shows its own terminal: a further pane left
        // on its own (when "main" was closed) has no place to show and ends too.
        const survivor = layout.panes.find((id) => id !== paneId);
        if (!remaining && survivor !== undefined && survivor !== MAIN_PANE) {
          ended.push(terminalIdOfPane(tabId, survivor));
        }
        set({
          ...withoutTerminals(ended),
          tabs: get().tabs.map((candidate) => {
            if (candidate.id !== tabId) return candidate;
            const next = { ...candidate, splitLayout: remaining };
            if (!remaining) delete next.splitLayout;
            return next;
          }),
        });
        get().persist();
        await Promise.allSettled(ended.map((id) => api.destroyTerminal(id)));
      },

      setActivePane(tabId, paneId) {
        set({
          tabs: get().tabs.map((tab) =>
            tab.id === tabId && tab.splitLayout
              ? { ...tab, splitLayout: { ...tab.splitLayout, activePaneId: paneId } }
              : tab,
          ),
        });
      },

      setTerminalState(terminalId, terminalState) {
        const state = get();
        if (!(terminalId in state.terminalStates) && !findTab(terminalId)) return;
        const settled = terminalState === 'connected' || terminalState === 'disconnected';
        const awaiting = state.sessionsAwaitingRestore;
        set({
          terminalStates: { ...state.terminalStates, [terminalId]: terminalState },
          sessionsAwaitingRestore: settled ? awaiting.filter((id) => id !== terminalId) : awaiting,
        });
      },

      triggerStart(terminalId) {
        const state = get();
        const current = state.terminalStates[terminalId];
        if (current === 'connected' || current === 'connecting') return;
        set({ startVersion: raised(state.startVersion, terminalId) });
      },

      triggerReconnect(terminalId) {
        set({ reconnectVersion: raised(get().reconnectVersion, terminalId) });
        get().setTerminalState(terminalId, 'disconnected');
      },

      disconnectTab(tabId) {
        if (!findTab(tabId)) return;
        set({ disconnectVersion: raised(get().disconnectVersion, tabId) });
        get().setTerminalState(tabId, 'disconnected');
      },

      keepAwaitingRestore(terminalIds) {
        set({ sessionsAwaitingRestore: get().sessionsAwaitingRestore.filter((id) => terminalIds.includes(id)) });
      },

      addGroup(name) {
        const group = { id: newGroupId(), name, collapsed: false };
        updateGroups((groups) => [...groups, group]);
        return group;
      },

      ensureDeviceGroup(name) {
        if (!get().groups.some((group) => group.id === DEVICE_GROUP_ID)) {
          updateGroups((groups) => [{ id: DEVICE_GROUP_ID, name, collapsed: false }, ...groups]);
        }
        return DEVICE_GROUP_ID;
      },

      removeGroup(groupId) {
        if (groupId === DEVICE_GROUP_ID) return;
        updateGroups((groups) => groups.filter((group) => group.id !== groupId));
        set({
          tabs: get().tabs.map((tab) => {
            if (tab.groupId !== groupId) return tab;
            const { groupId: _dropped, ...rest } = tab;
            return rest as TabConfig;
          }),
        });
      },

      renameGroup(groupId, name) {
        if (groupId === DEVICE_GROUP_ID) return;
        updateGroups((groups) => groups.map((group) => (group.id === groupId ? { ...group, name } : group)));
      },

      toggleGroupCollapse(groupId) {
        if (groupId === undefined) {
          set({ defaultGroupCollapsed: !get().defaultGroupCollapsed });
          return;
        }
        updateGroups((groups) =>
          groups.map((group) => (group.id === groupId ? { ...group, collapsed: !group.collapsed } : group)),
        );
      },

      setAllGroupsCollapsed(collapsed) {
        set({
          defaultGroupCollapsed: collapsed,
          groups: get().groups.map((group) => ({ ...group, collapsed })),
        });
      },

      setLanguage(language) {
        set({ language });
      },

      setTheme(theme) {
        set({ theme });
      },

      setCmdAliasSettings(settings) {
        set({ cmdAliasSettings: normalizeAliasSettings(settings) });
      },

      setSessionLogSettings(settings) {
        const sessionLog = normalizeSessionLog(settings);
        set({ sessionLog });
        api.sessionLogSetSettings(sessionLog).catch(() => undefined);
        get().persist();
      },

      setRecordingSettings(settings) {
        const recording = normalizeRecording(settings);
        set({ recording });
        api.sessionRecSetSettings(recording).catch(() => undefined);
        get().persist();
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
        try {
          await api.setStore(record);
        } catch (error) {
          const message = messageOf(error);
          set({ lastPersistError: message });
          console.error('[persist] 本地存档写入失败：', message);
          return false;
        }
        const current = (tabId: string) =>
          get().tabs.find((tab) => tab.id === tabId) ?? get().closedTabs.find((tab) => tab.id === tabId);
        secretEdits.settle([...open.sent, ...closed.sent], current);
        if (get().lastPersistError !== null) set({ lastPersistError: null });
        return true;
      },
    };
  });
}
