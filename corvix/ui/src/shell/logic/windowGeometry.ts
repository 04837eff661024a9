import { hostWindow, type WindowGeometry } from './hostWindow';

export const WINDOW_STATE_KEY = 'zembrik-terminal-manager.windowState';
export const GEOMETRY_SAVE_DELAY_MS = 350;

const within = (value: number, low: number, high: number) => Number.isFinite(value) && value >= low && value <= high;

/** The stored geometry when it parses and fits the limits, else null. */
export function parseWindowState(text: string | null): WindowGeometry | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  if (![x, y, width, height].every((n) => typeof n === 'number')) return null;
  const geometry = { x, y, width, height } as WindowGeometry;
  const fits =
    within(geometry.width, 800, 10_000) &&
    within(geometry.height, 600, 10_000) &&
    within(geometry.x, -100_000, 100_000) &&
    within(geometry.y, -100_000, 100_000);
  return fits ? geometry : null;
}

/** Restores the saved geometry, then saves it 350 ms after each resize or move; returns the stop. */
export function keepWindowGeometry(storage: Storage | null, win = hostWindow): () => void {
  let saved: WindowGeometry | null = null;
  try {
    saved = parseWindowState(storage?.getItem(WINDOW_STATE_KEY) ?? null);
  } catch {
    // Unreadable storage: nothing to restore.
  }
  if (saved) {
    const { x, y, width, height } = saved;
    void win
      .setSize(width, height)
      .then(() => win.setPosition(x, y))
      .catch(() => undefined);
  }
  let timer: ReturnType<typeof setTimeout> | null = null;
  const unsubscribe = win.onResizeOrMove(() => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void win
        .geometry()
        .then((geometry) => storage?.setItem(WINDOW_STATE_KEY, JSON.stringify(geometry)))
        .catch(() => undefined);
    }, GEOMETRY_SAVE_DELAY_MS);
  });
  return () => {
    if (timer !== null) clearTimeout(timer);
    unsubscribe();
  };
}
