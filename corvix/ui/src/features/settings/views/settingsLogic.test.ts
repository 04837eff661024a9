import { describe, expect, it } from 'vitest';
import { wallpaperErrorKey } from './AppearancePage';
import { createDiagClickCounter } from './AppSettings';
import { vddView } from './VddPage';

describe('desk diagnostics switch', () => {
  const clicks = (times: number[]) => {
    let now = 0;
    const click = createDiagClickCounter(() => now);
    return times.map((at) => ((now = at), click()));
  };

  it('flips at the fifth quick click and starts counting again', () => {
    expect(clicks([0, 500, 1000, 1500, 2000])).toEqual([false, false, false, false, true]);
    expect(clicks([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])).toEqual([false, false, false, false, true, false, false, false, false, true]);
  });

  it('does not flip for four clicks, a three-second pause and one more', () => {
    expect(clicks([0, 400, 800, 1200, 4200])).toEqual([false, false, false, false, false]);
  });
});

describe('virtual display state', () => {
  it.each([
    [null, 'unknown'],
    [{ supported: false }, 'unsupported'],
    [{ supported: true, installed: true, lit: true }, 'lit'],
    [{ supported: true, installed: true, dormant: true }, 'parked'],
    [{ supported: true, installed: true }, 'installOff'],
    [{ supported: true }, 'idle'],
  ])('%j reads as %s', (answer, state) => {
    expect(vddView(answer).state).toBe(state);
  });

  it('keeps the elevation and the automatic-install flag', () => {
    expect(vddView({ supported: true, elevated: false, auto_disabled: true })).toEqual({ state: 'idle', elevated: false, autoDisabled: true });
  });
});

describe('wallpaper error texts', () => {
  it.each([
    ['not_found', 'appSettings.wallpaperErrorNotFound'],
    [' too_large ', 'appSettings.wallpaperErrorTooLarge'],
    ['join error: boom', 'appSettings.wallpaperErrorUnknown'],
    ['', 'appSettings.wallpaperErrorUnknown'],
  ])('%j shows %s', (code, key) => {
    expect(wallpaperErrorKey(code)).toBe(key);
  });
});
