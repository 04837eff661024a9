import { ownerTabId, terminalIdsOf } from '../../../../model/panes';
import type { TabConfig, TerminalState } from '../../../../model/types';
import type { WorkspaceState } from '../createWorkspaceStore';
import { tabOf, type WorkspaceSlice } from './workspaceSlice';

type PerTerminal<T> = Record<string, T>;

/** Each terminal's connection and the counters the panes act on when raised. */
export interface TerminalStatusSlice {
  terminalStates: PerTerminal<TerminalState>;
  reconnectVersion: PerTerminal<number>;
  startVersion: PerTerminal<number>;
  disconnectVersion: PerTerminal<number>;
  /** Loaded connected sessions not yet restored; saves keep them in connectedSessions. */
  sessionsAwaitingRestore: string[];

  setTerminalState(terminalId: string, state: TerminalState): void;
  triggerStart(terminalId: string): void;
  triggerReconnect(terminalId: string): void;
  /** A tab id, or the pane key of one of its panes. */
  disconnectTab(tabId: string): void;
  keepAwaitingRestore(terminalIds: readonly string[]): void;
}

const without = <T>(map: PerTerminal<T>, ids: readonly string[]): PerTerminal<T> => {
  const next = { ...map };
  ids.forEach((id) => delete next[id]);
  return next;
};

const raised = (map: PerTerminal<number>, id: string): PerTerminal<number> => ({ ...map, [id]: (map[id] ?? 0) + 1 });

export const allIdle = (tabs: readonly TabConfig[]): PerTerminal<TerminalState> =>
  Object.fromEntries(tabs.flatMap(terminalIdsOf).map((id) => [id, 'idle' as const]));

/** The per-terminal state without the given terminals. */
export const withoutTerminals = (state: WorkspaceState, ids: readonly string[]): Partial<WorkspaceState> => ({
  terminalStates: without(state.terminalStates, ids),
  reconnectVersion: without(state.reconnectVersion, ids),
  startVersion: without(state.startVersion, ids),
  disconnectVersion: without(state.disconnectVersion, ids),
  sessionsAwaitingRestore: state.sessionsAwaitingRestore.filter((id) => !ids.includes(id)),
});

export const createTerminalStatusSlice: WorkspaceSlice<TerminalStatusSlice> = () => (set, get) => ({
  terminalStates: {},
  reconnectVersion: {},
  startVersion: {},
  disconnectVersion: {},
  sessionsAwaitingRestore: [],

  setTerminalState(terminalId, terminalState) {
    const state = get();
    if (!(terminalId in state.terminalStates) && !tabOf(state, terminalId)) return;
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
    if (!tabOf(get(), ownerTabId(tabId))) return;
    set({ disconnectVersion: raised(get().disconnectVersion, tabId) });
    get().setTerminalState(tabId, 'disconnected');
  },

  keepAwaitingRestore(terminalIds) {
    set({ sessionsAwaitingRestore: get().sessionsAwaitingRestore.filter((id) => terminalIds.includes(id)) });
  },
});
