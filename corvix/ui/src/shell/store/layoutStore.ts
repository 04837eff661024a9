import { createStore, useStore } from 'zustand';
import { pageStorage } from '../../features/workspace';
import { PREFERENCES_CHANGED } from '../../features/settings';

// View state of the main layout: what is open and shown, not what is saved in the workspace.

export const SIDEBAR_COLLAPSED_KEY = 'zembrik.layout.sidebarCollapsed';
export const TOAST_DURATION_MS = 4200;

export interface Toast {
  type: 'success' | 'warning' | 'error';
  message: string;
  openPath?: string;
  duration?: number;
}

/** A later feature's view: shown as a labelled panel until that feature arrives. */
export interface PendingView {
  /** Catalogue key of the view's name. */
  titleKey: string;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  cancelLabel?: string;
  confirmLabel?: string;
  onConfirm(): void;
}

export interface LayoutState {
  home: boolean;
  sidebarCollapsed: boolean;
  sidebarPeek: boolean;
  paletteOpen: boolean;
  settingsOpen: boolean;
  helpOpen: boolean;
  tabSettingsFor: string | null;
  /** The host library, the ~/.ssh/config import, the CMD aliases panel or batch execution, when open. */
  panelView: 'hostLibrary' | 'sshImport' | 'cmdAliases' | 'batchExec' | null;
  pendingView: PendingView | null;
  /** The sign-in dialog or the account and sync panel, when open. */
  accountView: 'login' | 'sync' | null;
  confirm: ConfirmRequest | null;
  toast: (Toast & { serial: number }) | null;
  /** The failed save whose warning the user closed. */
  closedPersistWarning: string | null;
}

function readCollapsed(): boolean {
  try {
    return pageStorage?.getItem(SIDEBAR_COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

export const layoutStore = createStore<LayoutState>(() => ({
  home: true,
  sidebarCollapsed: readCollapsed(),
  sidebarPeek: false,
  paletteOpen: false,
  settingsOpen: false,
  helpOpen: false,
  tabSettingsFor: null,
  panelView: null,
  pendingView: null,
  accountView: null,
  confirm: null,
  toast: null,
  closedPersistWarning: null,
}));

export const useLayout = <T,>(selector: (state: LayoutState) => T): T => useStore(layoutStore, selector);
export const setLayout = (changes: Partial<LayoutState>) => layoutStore.setState(changes);

let serial = 0;
let toastTimer: ReturnType<typeof setTimeout> | null = null;

/** Shows a toast in place of the current one. */
export function showToast(toast: Toast): void {
  const mine = ++serial;
  layoutStore.setState({ toast: { ...toast, serial: mine } });
  scheduleToastEnd(toast.duration ?? TOAST_DURATION_MS);
}

export function scheduleToastEnd(delayMs: number | null): void {
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  if (delayMs === null) return;
  const mine = layoutStore.getState().toast?.serial;
  toastTimer = setTimeout(() => {
    if (layoutStore.getState().toast?.serial === mine) layoutStore.setState({ toast: null });
  }, delayMs);
}

export function dismissToast(): void {
  scheduleToastEnd(null);
  layoutStore.setState({ toast: null });
}

export function setSidebarCollapsed(collapsed: boolean): void {
  try {
    if (collapsed) pageStorage?.setItem(SIDEBAR_COLLAPSED_KEY, '1');
    else pageStorage?.removeItem(SIDEBAR_COLLAPSED_KEY);
  } catch {
    // Not stored: the sidebar state lasts for this page.
  }
  layoutStore.setState({ sidebarCollapsed: collapsed, sidebarPeek: false });
  window.dispatchEvent(new Event(PREFERENCES_CHANGED));
}

/**
 * The side bar around a desk tab's fullscreen: collapsed while it lasts, and
 * as it was before once it ends. `before` is the state kept while it lasts
 * (null outside); the answer is the state to keep and the side bar to set
 * (null: leave it).
 */
export function sidebarAroundFullscreen(deskFullscreen: boolean, collapsed: boolean, before: boolean | null): { before: boolean | null; set: boolean | null } {
  if (deskFullscreen) return { before: before ?? collapsed, set: collapsed ? null : true };
  if (before === null) return { before: null, set: null };
  return { before: null, set: before === collapsed ? null : before };
}

export function askConfirm(request: ConfirmRequest): void {
  layoutStore.setState({ confirm: request });
}
