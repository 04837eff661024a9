import { newGroupId } from '../../../../model/ids';
import { terminalIdsOf } from '../../../../model/panes';
import { defaultShellType } from '../../../../model/shellTypes';
import { newTabRecord } from '../../../../model/tabRecord';
import type { ShellType, TabConfig, TabGroup, WorkspaceRecord } from '../../../../model/types';
import { DEVICE_GROUP_ID, trimmed } from '../../logic/deviceTabs';
import { writeUsageStats, type UsageStats } from '../../logic/usageStats';
import type { WorkspaceState } from '../createWorkspaceStore';
import { allIdle, withoutTerminals } from './terminalStatusSlice';
import { tabOf, type WorkspaceApi, type WorkspaceSlice } from './workspaceSlice';

const CLOSED_TABS_LIMIT = 20;
const DESTROY_WAIT_MS = 3000;

/** The open and closed tabs, the active one, the tab groups and the count of tabs made. */
export interface TabsSlice
  extends Pick<WorkspaceRecord, 'tabs' | 'closedTabs' | 'activeTabId' | 'groups' | 'defaultGroupCollapsed'> {
  usageStats: UsageStats;

  addTab(shellType?: ShellType, groupId?: string): TabConfig;
  closeTab(tabId: string): Promise<void>;
  reopenClosedTab(tabId: string): void;
  removeTab(tabId: string): Promise<void>;
  setActiveTab(tabId: string | null): void;
  updateTab(tabId: string, changes: Partial<TabConfig>): void;
  addGroup(name: string): TabGroup;
  ensureDeviceGroup(name: string): string;
  removeGroup(groupId: string): void;
  renameGroup(groupId: string, name: string): void;
  toggleGroupCollapse(groupId?: string): void;
  setAllGroupsCollapsed(collapsed: boolean): void;
}

/** The tab that takes over when the active tab at `index` goes: the one now there, else the last. */
const successorAt = (tabs: readonly TabConfig[], index: number): string | null =>
  (tabs[index] ?? tabs[tabs.length - 1])?.id ?? null;

/** Ends the sessions of the given terminals, waiting at most three seconds; failures do not matter. */
export const destroyTerminals = (api: Pick<WorkspaceApi, 'destroyTerminal'>, terminalIds: readonly string[]): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, DESTROY_WAIT_MS);
    void Promise.allSettled(terminalIds.map((id) => api.destroyTerminal(id))).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });

const closeDeskView = (api: WorkspaceApi, tab: TabConfig) => {
  const deviceId = trimmed(tab.deskDeviceId);
  const room = trimmed(tab.deskRoom);
  if (tab.shellType !== 'desk' || deviceId === '' || room === '') return;
  void api
    .deskSetVisible(deviceId, room, false)
    .catch(() => undefined)
    .then(() => api.deskClose(deviceId, room))
    .catch(() => undefined);
};

export const createTabsSlice: WorkspaceSlice<TabsSlice> =
  ({ api, storage, secretEdits }) =>
  (set, get) => {
    /** Takes a tab out of the open tabs with all its terminals' state; returns those terminal ids. */
    const takeOutOpenTab = (tab: TabConfig, extra: Partial<WorkspaceState>): string[] => {
      const state = get();
      const index = state.tabs.findIndex((candidate) => candidate.id === tab.id);
      const tabs = index < 0 ? state.tabs : state.tabs.filter((_, at) => at !== index);
      const ids = terminalIdsOf(tab);
      set({
        tabs,
        activeTabId: state.activeTabId === tab.id ? successorAt(tabs, index) : state.activeTabId,
        ...withoutTerminals(state, ids),
        ...extra,
      });
      return ids;
    };

    const updateGroups = (update: (groups: TabGroup[]) => TabGroup[]) => set({ groups: update(get().groups) });

    return {
      tabs: [],
      closedTabs: [],
      groups: [],
      defaultGroupCollapsed: false,
      activeTabId: null,
      usageStats: { totalCreatedTabs: 0 },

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
        const tab = tabOf(get(), tabId);
        if (!tab) return;
        closeDeskView(api, tab);
        const closedTabs = [tab, ...get().closedTabs.filter((closed) => closed.id !== tabId)].slice(
          0,
          CLOSED_TABS_LIMIT,
        );
        const ids = takeOutOpenTab(tab, { closedTabs });
        get().persist();
        await destroyTerminals(api, ids);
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
        const tab = tabOf(get(), tabId) ?? get().closedTabs.find((closed) => closed.id === tabId);
        if (!tab) return;
        closeDeskView(api, tab);
        secretEdits.forget(tabId);
        const ids = takeOutOpenTab(tab, { closedTabs: get().closedTabs.filter((closed) => closed.id !== tabId) });
        await destroyTerminals(api, ids);
      },

      setActiveTab(tabId) {
        set({ activeTabId: tabId });
      },

      updateTab(tabId, changes) {
        if (!tabOf(get(), tabId)) return;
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
    };
  };
