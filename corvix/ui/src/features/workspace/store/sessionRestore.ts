import { createStore } from 'zustand/vanilla';
import { terminalIdsOf } from '../../../model/panes';
import { LOCAL_SHELL_TYPES } from '../../../model/shellTypes';
import type { TabConfig } from '../../../model/types';

// Reconnects, at start, the terminals that were connected at the last save.

export const RESTORE_MODE_KEY = 'zembrik.session.restoreMode';
export type RestoreMode = 'off' | 'local' | 'all';

export const RESTORE_DELAY_MS = 500;
export const RESTORE_INTERVAL_MS = 180;
export const RESTORE_MARK_MS = 1000;
export const MAX_RESTORED_SESSIONS = 20;

export function readRestoreMode(storage: Storage | null): RestoreMode {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(RESTORE_MODE_KEY) ?? null;
  } catch {
    // Unreadable storage: the default mode.
  }
  return stored === 'off' || stored === 'all' ? stored : 'local';
}

/** Local shells always; SSH tabs only in mode "all" and only with a saved credential. */
export function qualifiesForRestore(tab: TabConfig, mode: RestoreMode): boolean {
  if (mode === 'off' || !tab.shellType) return false;
  if (LOCAL_SHELL_TYPES.includes(tab.shellType)) return true;
  if (mode !== 'all' || tab.shellType !== 'ssh') return false;
  return tab.sshAuthMethod === 'key' ? Boolean(tab.sshPrivateKeyPath) : Boolean(tab.sshPassword);
}

interface RestoreSource {
  tabs: readonly TabConfig[];
  activeTabId: string | null;
  connectedSessions: readonly string[];
}

/** The terminals to restart: the active tab's first, then the others in sidebar order, at most 20. */
export function restoreCandidates(source: RestoreSource, mode: RestoreMode): string[] {
  const connected = new Set(source.connectedSessions);
  const active = source.tabs.filter((tab) => tab.id === source.activeTabId);
  const others = source.tabs.filter((tab) => tab.id !== source.activeTabId);
  return [...active, ...others]
    .filter((tab) => qualifiesForRestore(tab, mode))
    .flatMap((tab) => terminalIdsOf(tab))
    .filter((terminalId) => connected.has(terminalId))
    .slice(0, MAX_RESTORED_SESSIONS);
}

/** Terminals being restored; a pane starts such a terminal even when it is not on screen. */
export const restoringTerminals = createStore<{ ids: Readonly<Record<string, true>> }>(() => ({ ids: {} }));

function setMark(terminalId: string, marked: boolean): void {
  restoringTerminals.setState(({ ids }) => {
    const next = { ...ids };
    if (marked) next[terminalId] = true;
    else delete next[terminalId];
    return { ids: next };
  });
}

/**
 * Starts the terminals one by one, the first at once and each next one an interval
 * later, marking each for a second. Returns a cancel that drops pending starts and marks.
 */
export function staggeredStart(
  terminalIds: readonly string[],
  start: (terminalId: string) => void,
  intervalMs = RESTORE_INTERVAL_MS,
): () => void {
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (delay: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      run();
    }, delay);
    timers.add(timer);
  };
  const startOne = (terminalId: string) => {
    setMark(terminalId, true);
    start(terminalId);
    later(RESTORE_MARK_MS, () => setMark(terminalId, false));
  };
  terminalIds.forEach((terminalId, index) =>
    index === 0 ? startOne(terminalId) : later(index * intervalMs, () => startOne(terminalId)),
  );
  return () => {
    timers.forEach(clearTimeout);
    timers.clear();
    restoringTerminals.setState({ ids: {} });
  };
}

export interface RestorableWorkspace extends RestoreSource {
  triggerStart(terminalId: string): void;
  keepAwaitingRestore(terminalIds: readonly string[]): void;
}

/** Runs the restore once the workspace is loaded; returns its cancel. */
export function restoreSessions(workspace: () => RestorableWorkspace, storage: Storage | null): () => void {
  const mode = readRestoreMode(storage);
  const candidates = restoreCandidates(workspace(), mode);
  workspace().keepAwaitingRestore(candidates);
  if (candidates.length === 0) return () => undefined;
  let cancelStarts: (() => void) | null = null;
  const delay = setTimeout(() => {
    cancelStarts = staggeredStart(candidates, (terminalId) => workspace().triggerStart(terminalId));
  }, RESTORE_DELAY_MS);
  return () => {
    clearTimeout(delay);
    cancelStarts?.();
  };
}
