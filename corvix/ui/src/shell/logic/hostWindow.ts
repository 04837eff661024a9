// The main window as the front end sees it. Neither host offers window control to
// the page yet: those operations answer "<operation>: not available yet", and the
// callers ignore failures as they do for any window operation.

export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

const unavailable = (operation: string) => (): Promise<never> =>
  Promise.reject(new Error(`${operation}: not available yet`));

export const hostWindow = {
  minimize: unavailable('minimizeWindow'),
  toggleMaximize: unavailable('toggleMaximizeWindow'),
  isMaximized: unavailable('isWindowMaximized') as () => Promise<boolean>,
  close: unavailable('closeWindow'),
  setSize: unavailable('setWindowSize') as (width: number, height: number) => Promise<void>,
  setPosition: unavailable('setWindowPosition') as (x: number, y: number) => Promise<void>,
  /** Outer position and inner size in physical pixels. */
  async geometry(): Promise<WindowGeometry> {
    const scale = window.devicePixelRatio || 1;
    return {
      x: Math.round(window.screenX * scale),
      y: Math.round(window.screenY * scale),
      width: Math.round(window.innerWidth * scale),
      height: Math.round(window.innerHeight * scale),
    };
  },
  /** Calls back on every resize of the window; returns the unsubscribe. */
  onResizeOrMove(callback: () => void): () => void {
    window.addEventListener('resize', callback);
    return () => window.removeEventListener('resize', callback);
  },
};
