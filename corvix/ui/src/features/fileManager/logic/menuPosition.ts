// Where a context menu opens: at the pointer, kept 8 px inside the window.

const MARGIN = 8;

export function menuPosition(pointer: { x: number; y: number }, menu: { width: number; height: number }, window: { width: number; height: number }) {
  let left = pointer.x;
  if (left + menu.width > window.width - MARGIN) left = Math.max(MARGIN, window.width - MARGIN - menu.width);
  let top = pointer.y;
  if (top + menu.height > window.height - MARGIN) top = Math.max(MARGIN, pointer.y - menu.height);
  return { left, top };
}
