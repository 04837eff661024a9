import { afterEach, describe, expect, it, vi } from 'vitest';
import { GEOMETRY_SAVE_DELAY_MS, keepWindowGeometry, parseWindowState, WINDOW_STATE_KEY } from './windowGeometry';

describe('window geometry', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [{ x: 0, y: 0, width: 799, height: 900 }, false],
    [{ x: 0, y: 0, width: 800, height: 600 }, true],
    [{ x: -100000, y: 100000, width: 10000, height: 10000 }, true],
    [{ x: -100001, y: 0, width: 1000, height: 700 }, false],
    [{ x: 0, y: 0, width: 1000, height: 599 }, false],
    [{ x: 0, y: 0, width: 1000 }, false],
    [{ x: '0', y: 0, width: 1000, height: 700 }, false],
  ])('%j is restored: %s', (state, valid) => {
    expect(parseWindowState(JSON.stringify(state)) !== null).toBe(valid);
  });

  it('ignores text that does not parse', () => {
    expect(parseWindowState('{')).toBeNull();
    expect(parseWindowState(null)).toBeNull();
  });

  it('sizes, then places the window, and saves 350 ms after the last resize', async () => {
    vi.useFakeTimers();
    localStorage.setItem(WINDOW_STATE_KEY, JSON.stringify({ x: 10, y: 20, width: 900, height: 700 }));
    const calls: string[] = [];
    let notify = () => undefined as void;
    const win = {
      setSize: vi.fn(async (w: number, h: number) => void calls.push(`size ${w}x${h}`)),
      setPosition: vi.fn(async (x: number, y: number) => void calls.push(`position ${x},${y}`)),
      geometry: vi.fn(async () => ({ x: 1, y: 2, width: 1000, height: 800 })),
      onResizeOrMove: (callback: () => void) => ((notify = callback), () => undefined),
    };
    const stop = keepWindowGeometry(localStorage, win as never);
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['size 900x700', 'position 10,20']);
    notify();
    vi.advanceTimersByTime(GEOMETRY_SAVE_DELAY_MS - 1);
    notify();
    await vi.advanceTimersByTimeAsync(GEOMETRY_SAVE_DELAY_MS);
    expect(win.geometry).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(WINDOW_STATE_KEY)!)).toEqual({ x: 1, y: 2, width: 1000, height: 800 });
    stop();
    vi.useRealTimers();
  });
});
