// Rectangles of the page in the main window's physical pixels: the pane the
// client window covers, and the overlays cut out of it.

export interface Bounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

/** The web view fills the main window's client area, so page coordinates start at its corner. */
export const WEB_VIEW_ORIGIN: Point = { x: 0, y: 0 };

type Rect = Pick<DOMRectReadOnly, 'left' | 'top' | 'width' | 'height'>;

const MIN_AREA_CSS = 8;
const MIN_PANE_PX = 64;

function scaled(rect: Rect, ratio: number | undefined, origin: Point, least: number): Bounds {
  const r = ratio || 1;
  return {
    x: Math.round(origin.x + rect.left * r),
    y: Math.round(origin.y + rect.top * r),
    w: Math.max(least, Math.round(rect.width * r)),
    h: Math.max(least, Math.round(rect.height * r)),
  };
}

/** The pane's display area, or null when it is narrower or lower than 8 CSS pixels. */
export function paneBounds(rect: Rect, ratio: number | undefined, origin: Point = WEB_VIEW_ORIGIN): Bounds | null {
  if (rect.width < MIN_AREA_CSS || rect.height < MIN_AREA_CSS) return null;
  return scaled(rect, ratio, origin, MIN_PANE_PX);
}

/** An overlay's hole, or null when it is smaller than 1 by 1 CSS pixel. */
export function holeBounds(rect: Rect, ratio: number | undefined, origin: Point = WEB_VIEW_ORIGIN): Bounds | null {
  if (rect.width < 1 || rect.height < 1) return null;
  return scaled(rect, ratio, origin, 1);
}

export const sameBounds = (a: Bounds | null, b: Bounds | null): boolean =>
  a !== null && b !== null && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
