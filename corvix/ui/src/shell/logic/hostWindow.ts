// The main window as the front end sees it: the window's own facilities of the
// desktop host, or what a browser tab can do. Callers ignore failures, as they
// do for any window operation.
import { windowFacilities, type WindowGeometry } from '../../api';

export type { WindowGeometry };

export const hostWindow = {
  /** False in a browser tab: its window is the browser's, with no geometry of ours to keep. */
  ownsWindow: windowFacilities.ownsWindow,
  setSize: (width: number, height: number) => windowFacilities.setSize(width, height),
  setPosition: (x: number, y: number) => windowFacilities.setPosition(x, y),
  /** Outer position and inner size in physical pixels. */
  geometry: () => windowFacilities.geometry(),
  /** Calls back on every resize, move and state change of the window; returns the unsubscribe. */
  onResizeOrMove: (callback: () => void) => windowFacilities.onChanged(callback),
};
