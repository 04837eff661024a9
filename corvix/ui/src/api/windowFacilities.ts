// The window's own facilities for the page: file and folder choosers, window
// controls and geometry, extra windows, the clipboard and opening links. The
// desktop host serves them natively (POST /__host/<operation>); in a browser
// the choosers are the in-page chooser that the shell provides, and the window
// controls do what a browser tab can.
import type { Invoke } from './ipc';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PathDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
}

export type PathDialogKind = 'openFile' | 'openFolder' | 'saveFile';

/** Resolves to the path the user chose, or null when they cancelled. */
export type PathChooser = (kind: PathDialogKind, options: PathDialogOptions) => Promise<string | null>;

export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A window of our own page opened beside the main one; sizes in logical pixels. */
export interface ExtraWindowOptions {
  x?: number;
  y?: number;
  width: number;
  height: number;
  title?: string;
  decorated?: boolean;
  resizable?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  /** A page background of alpha 0 shows the desktop through the window. */
  transparent?: boolean;
}

/** The monitor that holds a window: physical pixels and its scale factor. */
export interface MonitorGeometry extends WindowGeometry {
  scale: number;
  /** Its screen has a compositor: without one a see-through window is black where its page is clear. */
  composited: boolean;
}

export interface WindowFacilities {
  /** Whether the page controls a window of its own (the desktop host) rather than a browser tab. */
  readonly ownsWindow: boolean;
  choosePath: PathChooser;
  copyText(text: string): Promise<void>;
  readClipboard(): Promise<string>;
  /** Opens an http or https link in the user's browser. */
  openUrl(url: string): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  setFullscreen(on: boolean): Promise<void>;
  /** Size and position in physical pixels, outer position and inner size. */
  setSize(width: number, height: number): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
  geometry(): Promise<WindowGeometry>;
  /** The monitor that holds the window. */
  monitor(): Promise<MonitorGeometry>;
  /** Calls back on every move, resize and state change; returns the unsubscribe. */
  onChanged(callback: () => void): () => void;
  /** Opens our own page with `query` in a window labelled `label`. */
  openWindow(label: string, query: string, options: ExtraWindowOptions): Promise<void>;
  /** Shows, hides, focuses or closes a window by label (the caller's own when left out). */
  showWindow(label?: string): Promise<void>;
  hideWindow(label?: string): Promise<void>;
  focusWindow(label?: string): Promise<void>;
  closeWindow(label?: string): Promise<void>;
}

/** The desktop host's window event for moves, resizes and state changes. */
export const WINDOW_CHANGED_EVENT = 'corvix-window-changed';

const isWebLink = (url: string) => /^https?:\/\/[^\s/]/i.test(url);

type PageWindow = Window & typeof globalThis;

export function createDesktopFacilities(facility: Invoke, win: PageWindow): WindowFacilities {
  const done = (operation: string, args: object = {}) => facility(operation, args).then(() => undefined);
  const target = (label?: string) => (label === undefined ? {} : { label });
  const dialogs: Record<PathDialogKind, string> = {
    openFile: 'dialog_open_file',
    openFolder: 'dialog_open_folder',
    saveFile: 'dialog_save_file',
  };
  return {
    ownsWindow: true,
    choosePath: async (kind, options) => {
      const path = await facility(dialogs[kind], options);
      return typeof path === 'string' && path !== '' ? path : null;
    },
    copyText: (text) => done('clipboard_write_text', { text }),
    readClipboard: async () => String((await facility('clipboard_read_text', {})) ?? ''),
    openUrl: (url) => done('open_url', { url }),
    minimize: () => done('window_minimize'),
    toggleMaximize: () => done('window_toggle_maximize'),
    isMaximized: async () => (await facility('window_is_maximized', {})) === true,
    close: () => done('window_close'),
    setFullscreen: (on) => done('window_set_fullscreen', { on }),
    setSize: (width, height) => done('window_set_size', { width: Math.round(width), height: Math.round(height) }),
    setPosition: (x, y) => done('window_set_position', { x: Math.round(x), y: Math.round(y) }),
    geometry: async () => {
      const { x, y, width, height } = (await facility('window_geometry', {})) as WindowGeometry;
      return { x, y, width, height };
    },
    monitor: async () => {
      const { x, y, width, height, scale, composited } = (await facility('window_monitor', {})) as MonitorGeometry;
      return { x, y, width, height, scale, composited: composited === true };
    },
    onChanged(callback) {
      win.addEventListener(WINDOW_CHANGED_EVENT, callback);
      return () => win.removeEventListener(WINDOW_CHANGED_EVENT, callback);
    },
    openWindow: (label, query, options) => done('window_open', { label, query, ...options }),
    showWindow: (label) => done('window_show', target(label)),
    hideWindow: (label) => done('window_hide', target(label)),
    focusWindow: (label) => done('window_focus', target(label)),
    closeWindow: (label) => done('window_close', target(label)),
  };
}

const browserCannot = (operation: string) => (): Promise<never> =>
  Promise.reject(new Error(`${operation}: a browser tab cannot do this`));

/**
 * A browser tab: the chooser is the one `chooser()` gives (the in-page chooser,
 * once the shell has mounted it), the clipboard is the browser's, links open in
 * a new tab, fullscreen is the document's; the tab's own window stays the
 * browser's.
 */
export function createBrowserFacilities(win: PageWindow, chooser: () => PathChooser | null): WindowFacilities {
  const clipboard = () => {
    if (!win.navigator.clipboard) throw new Error('the browser offers no clipboard here');
    return win.navigator.clipboard;
  };
  return {
    ownsWindow: false,
    choosePath: (kind, options) => {
      const choose = chooser();
      return choose ? choose(kind, options) : Promise.reject(new Error('the file chooser is not ready'));
    },
    copyText: async (text) => clipboard().writeText(text),
    readClipboard: async () => clipboard().readText(),
    openUrl: async (url) => {
      if (!isWebLink(url)) throw new Error('only http and https links are opened');
      win.open(url, '_blank', 'noopener,noreferrer');
    },
    minimize: browserCannot('minimize'),
    toggleMaximize: browserCannot('toggleMaximize'),
    isMaximized: async () => false,
    close: browserCannot('close'),
    setFullscreen: async (on) => {
      if (on) await win.document.documentElement.requestFullscreen();
      else if (win.document.fullscreenElement) await win.document.exitFullscreen();
    },
    setSize: browserCannot('setSize'),
    setPosition: browserCannot('setPosition'),
    geometry: async () => {
      const scale = win.devicePixelRatio || 1;
      return {
        x: Math.round(win.screenX * scale),
        y: Math.round(win.screenY * scale),
        width: Math.round(win.innerWidth * scale),
        height: Math.round(win.innerHeight * scale),
      };
    },
    monitor: browserCannot('monitor'),
    onChanged(callback) {
      win.addEventListener('resize', callback);
      return () => win.removeEventListener('resize', callback);
    },
    openWindow: browserCannot('openWindow'),
    showWindow: browserCannot('showWindow'),
    hideWindow: browserCannot('hideWindow'),
    focusWindow: browserCannot('focusWindow'),
    closeWindow: browserCannot('closeWindow'),
  };
}
