import { corvix, errorText, type CorvixApi } from '../../api';
import { terminalIdsOf } from '../../model/panes';
import { LOCAL_SHELL_TYPES } from '../../model/shellTypes';
import type { ShellType, SplitOrientation, TabConfig } from '../../model/types';
import type { TerminalState } from '../../model/types';
import { workspaceStore } from '../../features/workspace';
import { setLayout, showToast, type ConfirmRequest } from './layoutStore';

type Translate = (key: string, ...args: unknown[]) => string;

const store = () => workspaceStore.getState();

const KINDS_WITH_SETTINGS: readonly ShellType[] = ['ssh', 'ftp', 'ftps', 'rdp'];
export const isFileKind = (tab: TabConfig) => tab.shellType === 'ftp' || tab.shellType === 'ftps';
export const isLive = (state: TerminalState | undefined) => state === 'connected' || state === 'connecting';

const OTHER_KINDS: readonly string[] = ['rdp', 'desk', 'ftp', 'ftps'];
/** Tabs shown as terminal panes (not rdp, desk, ftp or ftps); only these split. */
export const isTerminalKind = (tab: TabConfig) => !OTHER_KINDS.includes(tab.shellType ?? '');

/** Any pane of the tab has a session that is connecting or connected. */
export const tabIsLive = (tab: TabConfig, states: Record<string, TerminalState>) =>
  terminalIdsOf(tab).some((id) => isLive(states[id]));

/** The × and the close key: a tab with a live session is disconnected and stays; one without goes to Recently Closed. */
export function closeOrDisconnectTab(tabId: string): void {
  const state = store();
  const tab = state.tabs.find((candidate) => candidate.id === tabId);
  if (!tab) return;
  const live = terminalIdsOf(tab).filter((id) => isLive(state.terminalStates[id]));
  if (!isFileKind(tab) && live.length > 0) live.forEach((id) => state.disconnectTab(id));
  else void state.closeTab(tabId);
}

/** Splits a terminal tab; the new pane becomes the active one. */
export function splitTabPanes(tabId: string | null, orientation: SplitOrientation): void {
  const tab = store().tabs.find((candidate) => candidate.id === tabId);
  if (tab && isTerminalKind(tab)) store().splitTab(tab.id, orientation);
}

/** Closes the active pane of a split tab; a tab that is not split is left alone. */
export function closeActivePane(tabId: string | null): void {
  const layout = store().tabs.find((candidate) => candidate.id === tabId)?.splitLayout;
  if (tabId && layout && layout.panes.length > 1) void store().closeSplitPane(tabId, layout.activePaneId);
}

/** A new tab of a kind, activated and saved; a local shell opens where the active local shell is. */
export function newTabOfKind(kind: ShellType, groupId?: string): TabConfig {
  const state = store();
  const active = state.tabs.find((tab) => tab.id === state.activeTabId);
  const tab = state.addTab(kind, groupId);
  if (active?.shellType && LOCAL_SHELL_TYPES.includes(kind) && LOCAL_SHELL_TYPES.includes(active.shellType)) {
    const cwd = active.cwd ?? '';
    if (cwd !== '') store().updateTab(tab.id, { cwd });
  }
  store().setActiveTab(tab.id);
  store().persist();
  setLayout({ home: false, tabSettingsFor: KINDS_WITH_SETTINGS.includes(kind) ? tab.id : null });
  return tab;
}

/** Starts every pane of a tab. */
export function startTab(tab: TabConfig): void {
  terminalIdsOf(tab).forEach((terminalId) => store().triggerStart(terminalId));
}

export function activateTab(tabId: string): void {
  store().setActiveTab(tabId);
  setLayout({ home: false });
}

/** The tabs shown as workspace chips: those connecting or connected, in tab order. */
export function liveTabs(tabs: readonly TabConfig[], states: Record<string, TerminalState>): TabConfig[] {
  return tabs.filter((tab) => isLive(states[tab.id]));
}

/** The tab that becomes active when the active chip goes: the next live one after it, else the last live one. */
export function chipSuccessor(live: readonly TabConfig[], tabId: string): string | null {
  const index = live.findIndex((tab) => tab.id === tabId);
  const rest = live.filter((tab) => tab.id !== tabId);
  return (index >= 0 ? live[index + 1] : undefined)?.id ?? rest[rest.length - 1]?.id ?? null;
}

/** Disconnects a chip's tab; only when it was the active one does another tab become active. */
export function disconnectChip(tabId: string): void {
  const before = store();
  const live = liveTabs(before.tabs, before.terminalStates);
  before.disconnectTab(tabId);
  if (before.activeTabId !== tabId) return;
  const next = chipSuccessor(live, tabId);
  if (next) store().setActiveTab(next);
}

/** The question asked before a tab is deleted for good; a live session gets its own wording. */
export function deleteQuestion(tab: TabConfig, state: TerminalState | undefined, t: Translate) {
  const connected = !isFileKind(tab) && isLive(state);
  return {
    title: t(connected ? 'confirmDialog.removeConnectedTitle' : 'confirmDialog.title'),
    message: connected ? t('confirmDialog.removeConnected', { name: tab.name }) : t('confirmDialog.message'),
    cancelLabel: t('confirmDialog.cancel'),
    confirmLabel: t('confirmDialog.confirm'),
  };
}

/**
 * The close flow: save, then close at once, or first ask when tabs are marked
 * never-close. The window's close button (no tray to hide into) also asks
 * while sessions run, which quitting would end.
 */
export async function requestExit(deps: {
  persistNow(): Promise<unknown>;
  tabs(): readonly TabConfig[];
  confirmClose: CorvixApi['confirmClose'];
  ask(request: ConfirmRequest): void;
  t: Translate;
  /** The names of the tabs whose sessions run, when the window's close button asked. */
  runningSessions?: () => readonly string[];
}): Promise<void> {
  await deps.persistNow();
  const kept = deps.tabs().filter((tab) => tab.neverClose === true);
  const running = kept.length === 0 ? (deps.runningSessions?.() ?? []) : [];
  if (kept.length === 0 && running.length === 0) {
    await deps.confirmClose();
    return;
  }
  deps.ask({
    title: deps.t(kept.length > 0 ? 'appClose.title' : 'appClose.sessionsTitle'),
    message:
      kept.length > 0
        ? deps.t('appClose.message', kept.map((tab) => tab.name).join('、'))
        : deps.t('appClose.sessionsMessage', { count: running.length, names: running.join('、') }),
    cancelLabel: deps.t('appClose.cancel'),
    confirmLabel: deps.t('appClose.confirm'),
    onConfirm: () => void deps.confirmClose().catch(toastFailure),
  });
}

/** The names of the tabs with a pane, desktop or RDP session connected or connecting. */
export function runningSessionNames(tabs: readonly TabConfig[], states: Readonly<Record<string, string>>): string[] {
  const live = (id: string) => states[id] === 'connected' || states[id] === 'connecting';
  return tabs.filter((tab) => terminalIdsOf(tab).some(live)).map((tab) => tab.name);
}

export async function importConfig(t: Translate): Promise<void> {
  let path: unknown;
  try {
    path = await corvix.selectFile({ filters: [{ name: t('config.fileFilterName'), extensions: ['json'] }] });
  } catch (error) {
    showToast({ type: 'error', message: `${t('config.importFail')}: ${errorText(error)}` });
    return;
  }
  if (typeof path !== 'string' || path === '' || !window.confirm(t('config.importConfirm'))) return;
  await Promise.allSettled(store().tabs.flatMap(terminalIdsOf).map((id) => corvix.destroyTerminal(id)));
  try {
    const { secretsKeptInMemory, ...state } = await corvix.importConfig(path);
    store().replaceState(state as Parameters<ReturnType<typeof store>['replaceState']>[0]);
    store().persist();
    setLayout({ home: false });
    showToast(
      secretsKeptInMemory
        ? { type: 'warning', message: t('config.importOkSecretsInMemory') }
        : { type: 'success', message: t('config.importOk') },
    );
  } catch (error) {
    showToast({ type: 'error', message: `${t('config.importFail')}: ${errorText(error)}` });
  }
}

export async function exportConfig(t: Translate): Promise<void> {
  try {
    const path = await corvix.saveFile({ defaultPath: t('config.defaultFileName') });
    if (typeof path !== 'string' || path === '') return;
    await store().persistNow();
    const state = store();
    const blank = (tab: TabConfig): TabConfig => ({ ...tab, sshPassword: '', sshPassphrase: '', rdpPassword: '' });
    await corvix.exportConfig(path, {
      tabs: state.tabs.map(blank),
      closedTabs: state.closedTabs.map(blank),
      groups: state.groups,
      activeTabId: state.activeTabId,
      language: state.language,
      theme: state.theme,
      cmdAliasSettings: state.cmdAliasSettings,
    });
    showToast({ type: 'success', message: t('config.exportOk') });
  } catch (error) {
    showToast({ type: 'error', message: `${t('config.exportFail')}: ${errorText(error)}` });
  }
}

/** Starts or stops a tab's recording, or pauses or resumes it while one runs. */
/** Reports a failed command of a feature as an error toast. */
export function toastFailure(error: unknown): void {
  showToast({ type: 'error', message: errorText(error, String(error)) });
}
