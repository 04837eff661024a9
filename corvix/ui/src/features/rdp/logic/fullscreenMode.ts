// The main window's fullscreen mode for one tab at a time, with its toolbar
// window (the HUD): entering and leaving the host's fullscreen state, the
// fullscreen cover, and the commands the HUD sends. Enter and exit never run
// at once: an exit asked for during an enter runs when the enter ends.
import type { CommandResults } from '../../../api/commandContract';

export type HudAction = 'grab-keyboard' | 'minimize' | 'toggle-fullscreen' | 'close' | 'dismiss';

export interface HudWindow {
  show(): Promise<void>;
  hide(): Promise<void>;
  close(): Promise<void>;
}

export interface FullscreenDeps {
  setHostFullscreen(on: boolean): Promise<void>;
  /** Calls back on every resize of the main window; returns the unsubscribe. */
  onResize(callback: () => void): () => void;
  focusMainWindow(): Promise<void>;
  minimizeMainWindow(): Promise<void>;
  createHud(tabId: string): Promise<HudWindow>;
  setCover(enable: boolean): Promise<CommandResults['rdp_fullscreen_cover']>;
  /** The keyboard to the tab's own window: the RDP view's, or a desk tab's viewer's. */
  focusRdp(tabId: string): Promise<CommandResults['rdp_focus' | 'desk_focus']>;
  emitHudState(tabId: string, fullscreen: boolean): void;
  tabExists(tabId: string): boolean;
  closeTab(tabId: string): void;
  /** The fullscreen tab changed (null: none). */
  onFullscreenTab(tabId: string | null): void;
  log: Pick<Console, 'info' | 'warn'>;
}

export const SETTLE_QUIET_MS = 90;
export const SETTLE_LONGEST_MS = 700;

export interface FullscreenMode {
  readonly fullscreenTab: string | null;
  readonly hudTab: string | null;
  enter(tabId: string): Promise<void>;
  exit(keepHud?: boolean): Promise<void>;
  hudCommand(tabId: string, action: string): Promise<void>;
  /** The tab list changed: a vanished fullscreen tab exits, a vanished HUD tab closes the HUD. */
  tabsChanged(): void;
  /** The main window went to the tray. */
  toTray(): void;
  /** The main window came back from the tray or gained the focus. */
  restored(): void;
}

const ignore = () => undefined;

export function createFullscreenMode(deps: FullscreenDeps): FullscreenMode {
  let fullscreenTab: string | null = null;
  let transition = false;
  let exitPending = false;
  let hud: HudWindow | null = null;
  let hudTab: string | null = null;
  let hiddenByMinimise = false;
  let told = '';

  const tellHud = () => {
    const now = `${hudTab}\n${fullscreenTab}`;
    if (now === told) return;
    told = now;
    if (hud && hudTab !== null) deps.emitHudState(hudTab, hudTab === fullscreenTab);
  };
  const setFullscreenTab = (tabId: string | null) => {
    if (tabId === fullscreenTab) return;
    fullscreenTab = tabId;
    deps.onFullscreenTab(tabId);
    tellHud();
  };
  const closeHud = () => {
    const closing = hud;
    hud = null;
    hudTab = null;
    hiddenByMinimise = false;
    told = '';
    void closing?.close().catch(ignore);
  };
  const cover = (enable: boolean, failure = '[rdp] fullscreen cover failed:') =>
    void deps.setCover(enable).then(
      (summary) => deps.log.info('[rdp] fullscreen cover:', summary),
      (error) => deps.log.warn(failure, error),
    );

  /** Sets the host's state and waits until the window has settled. */
  const settle = (on: boolean) =>
    new Promise<void>((resolve, reject) => {
      let quiet: ReturnType<typeof setTimeout> | undefined;
      let longest: ReturnType<typeof setTimeout> | undefined;
      const done = (error?: unknown) => {
        clearTimeout(quiet);
        clearTimeout(longest);
        stop();
        if (error === undefined) resolve();
        else reject(error);
      };
      const stop = deps.onResize(() => {
        clearTimeout(quiet);
        quiet = setTimeout(done, SETTLE_QUIET_MS);
      });
      deps.setHostFullscreen(on).then(
        () => (longest = setTimeout(done, SETTLE_LONGEST_MS)),
        (error: unknown) => done(error ?? new Error('fullscreen failed')),
      );
    });

  const focusTab = (tabId: string) => void deps.focusMainWindow().catch(ignore).then(() => deps.focusRdp(tabId)).catch(ignore);

  async function enter(tabId: string): Promise<void> {
    if (fullscreenTab !== null || transition) return;
    transition = true;
    exitPending = false;
    let windowFullscreen = false;
    try {
      await settle(true);
      windowFullscreen = true;
      if (!deps.tabExists(tabId)) exitPending = true;
      else {
        setFullscreenTab(tabId);
        if (!hud || hudTab !== tabId) {
          closeHud();
          hud = await deps.createHud(tabId);
          hudTab = tabId;
          tellHud();
        } else if (hiddenByMinimise) {
          hiddenByMinimise = false;
          void hud.show().catch(ignore);
        }
        if (deps.tabExists(tabId)) cover(true);
        else exitPending = true;
      }
    } catch (error) {
      deps.log.warn('[rdp] enter fullscreen failed:', error);
      setFullscreenTab(null);
      closeHud();
      if (windowFullscreen) await deps.setHostFullscreen(false).catch(ignore);
      windowFullscreen = false;
    }
    if (exitPending && windowFullscreen) {
      exitPending = false;
      closeHud();
      try {
        await settle(false);
        cover(false, '[rdp] pending exitFullscreen failed:');
      } catch (error) {
        deps.log.warn('[rdp] pending exitFullscreen failed:', error);
      }
      setFullscreenTab(null);
    }
    transition = false;
  }

  async function exit(keepHud = false): Promise<void> {
    if (transition) {
      exitPending = true;
      return;
    }
    if (fullscreenTab === null) return;
    transition = true;
    if (!keepHud) closeHud();
    try {
      await settle(false);
      cover(false, '[rdp] exitFullscreen failed:');
    } catch (error) {
      deps.log.warn('[rdp] exitFullscreen failed:', error);
    }
    setFullscreenTab(null);
    transition = false;
  }

  async function hudCommand(tabId: string, action: string): Promise<void> {
    if (tabId !== hudTab) return;
    const isFullscreen = tabId === fullscreenTab;
    switch (action) {
      case 'grab-keyboard':
        focusTab(tabId);
        return;
      case 'minimize':
        hiddenByMinimise = true;
        void hud?.hide().catch(ignore);
        try {
          await deps.minimizeMainWindow();
        } catch (error) {
          deps.log.warn('[rdp] minimize failed:', error);
          hiddenByMinimise = false;
          void hud?.show().catch(ignore);
        }
        return;
      case 'toggle-fullscreen':
        await (isFullscreen ? exit(true) : enter(tabId));
        break;
      case 'close':
        if (isFullscreen) await exit();
        closeHud();
        deps.closeTab(tabId);
        break;
      case 'dismiss':
        if (isFullscreen) await exit();
        else closeHud();
        break;
      default:
        return;
    }
    focusTab(tabId);
  }

  return {
    get fullscreenTab() {
      return fullscreenTab;
    },
    get hudTab() {
      return hudTab;
    },
    enter,
    exit,
    hudCommand,
    tabsChanged() {
      if (hudTab !== null && !deps.tabExists(hudTab)) closeHud();
      if (fullscreenTab !== null && !deps.tabExists(fullscreenTab)) void exit();
    },
    toTray() {
      if (!hud) return;
      hiddenByMinimise = true;
      void hud.hide().catch(ignore);
    },
    restored() {
      if (!hud || !hiddenByMinimise) return;
      hiddenByMinimise = false;
      void hud.show().catch(ignore);
    },
  };
}
