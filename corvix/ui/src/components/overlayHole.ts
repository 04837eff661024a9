// The one mark of everything that lies over the page (dialogs and their
// backdrops, menus, the palette, toasts, panels): a native window embedded
// under the page (the RDP client) leaves a hole wherever a marked element is.
export const OVERLAY_HOLE_ATTRIBUTE = 'data-shell-overlay';

/** Spread on an overlay's outermost element: `<div className="overlay" {...overlayHole}>`. */
export const overlayHole = { [OVERLAY_HOLE_ATTRIBUTE]: '' } as const;
