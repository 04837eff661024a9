// One RDP pane's session with the native client: the connect attempts and
// their states, keeping the client window over the pane (debounced bounds),
// showing and hiding it with the tab, and the focus requests around layout
// changes. Framework-free; the pane view drives it.
import type { CorvixApi } from '../../../api';
import { errorText } from '../../../api/errorText';
import type { TabConfig } from '../../../model/types';
import { sameBounds, type Bounds } from './paneBounds';

export type RdpPaneState = 'idle' | 'connecting' | 'connected' | 'error' | 'disconnected';

/** The commands the pane sends; every rejection but startRdp's is ignored. */
export type RdpPaneApi = Pick<CorvixApi, 'startRdp' | 'setRdpBounds' | 'setRdpVisible' | 'focusRdp' | 'destroyTerminal'>;

export interface RdpPaneTexts {
  noHost: string;
  noArea: string;
  connectFailed: string;
}

export interface RdpPaneDeps {
  tabId: string;
  api: RdpPaneApi;
  config(): TabConfig;
  /** The pane's rectangle, or null when it has no display area. */
  measure(): Bounds | null;
  focusMainWindow(): Promise<void>;
  texts(): RdpPaneTexts;
  onChange(state: RdpPaneState, message: string): void;
  active: boolean;
}

export const BOUNDS_DEBOUNCE_MS = 80;
/** After mounting and each fullscreen switch: bounds re-sends, then focus requests. */
export const LAYOUT_RESEND_MS = [120, 350, 800];
export const LAYOUT_FOCUS_MS = [300, 700, 1300, 2200];
export const SCALE_RESEND_MS = 350;
export const SHOWN_REFOCUS_MS = 200;

const ignore = () => undefined;

export interface RdpPaneSession {
  readonly state: RdpPaneState;
  connect(): Promise<void>;
  disconnect(): void;
  /** The client of this tab ended (rdp:exit). */
  exited(): void;
  setActive(active: boolean): void;
  /** A size or window change: one re-send within BOUNDS_DEBOUNCE_MS. */
  requestBounds(): void;
  /** Mounting or a fullscreen switch. */
  layoutChanged(): void;
  scaleChanged(): void;
  /** The tab is closed: stops the timers and the client. */
  dispose(): void;
}

export function createRdpPaneSession(deps: RdpPaneDeps): RdpPaneSession {
  const { tabId, api } = deps;
  let state: RdpPaneState = 'idle';
  let attempt = 0;
  let active = deps.active;
  let lastSent: Bounds | null = null;
  let pending: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const later = (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      run();
    }, ms);
    timers.add(timer);
  };
  const set = (next: RdpPaneState, message = '') => {
    const focusNow = next === 'connected' && state !== 'connected' && active;
    state = next;
    deps.onChange(next, message);
    if (focusNow) focus();
  };
  const live = () => state === 'connected' && active;
  const focus = () => void api.focusRdp(tabId).catch(ignore);

  const sendBounds = (forced: boolean) => {
    const bounds = deps.measure();
    if (!bounds || (!forced && sameBounds(bounds, lastSent))) return;
    lastSent = bounds;
    void api.setRdpBounds(tabId, bounds.x, bounds.y, bounds.w, bounds.h).catch(ignore);
  };

  const requestBounds = () => {
    if (pending !== null) return;
    pending = setTimeout(() => {
      pending = null;
      if (state === 'connected') sendBounds(false);
    }, BOUNDS_DEBOUNCE_MS);
  };

  async function connect(): Promise<void> {
    const mine = ++attempt;
    const texts = deps.texts();
    const config = deps.config();
    if (!(config.rdpHost ?? '').trim()) return set('error', texts.noHost);
    const bounds = deps.measure();
    if (!bounds) return set('error', texts.noArea);
    set('connecting');
    try {
      await api.startRdp(tabId, config, bounds.x, bounds.y, bounds.w, bounds.h);
    } catch (error) {
      if (mine === attempt) set('error', errorText(error, texts.connectFailed));
      return;
    }
    if (mine !== attempt) {
      // Started for an attempt since left: stop it unless a newer start is replacing it.
      if (disposed || (state !== 'connecting' && state !== 'connected')) void api.destroyTerminal(tabId).catch(ignore);
      return;
    }
    set('connected');
    sendBounds(false);
    if (!active) void api.setRdpVisible(tabId, false).catch(ignore);
  }

  return {
    get state() {
      return state;
    },
    connect,
    disconnect() {
      attempt += 1;
      void api.destroyTerminal(tabId).catch(ignore);
      set('disconnected');
    },
    exited() {
      if (state === 'connected') set('disconnected');
    },
    setActive(next) {
      if (next === active) return;
      active = next;
      if (state !== 'connected') return;
      if (!active) {
        void api.setRdpVisible(tabId, false).catch(ignore);
        return;
      }
      focus();
      void api.setRdpVisible(tabId, true).then(() => {
        if (!live()) return;
        sendBounds(true);
        focus();
        later(SHOWN_REFOCUS_MS, () => live() && focus());
      }, ignore);
    },
    requestBounds,
    layoutChanged() {
      requestBounds();
      LAYOUT_RESEND_MS.forEach((ms) => later(ms, requestBounds));
      LAYOUT_FOCUS_MS.forEach((ms) =>
        later(ms, () => {
          if (state === 'connected') void deps.focusMainWindow().catch(ignore).then(focus);
        }),
      );
    },
    scaleChanged() {
      requestBounds();
      later(SCALE_RESEND_MS, requestBounds);
    },
    dispose() {
      attempt += 1;
      disposed = true;
      if (pending !== null) clearTimeout(pending);
      pending = null;
      timers.forEach(clearTimeout);
      timers.clear();
      void api.destroyTerminal(tabId).catch(ignore);
    },
  };
}
