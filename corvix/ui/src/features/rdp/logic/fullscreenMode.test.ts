import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFullscreenMode, SETTLE_LONGEST_MS, type FullscreenDeps, type HudWindow } from './fullscreenMode';

function setUp(options: { hudFails?: boolean; minimizeFails?: boolean; coverFails?: boolean; hostOffFails?: boolean } = {}) {
  const tabs = new Set(['a', 'b']);
  const log: string[] = [];
  const huds: (HudWindow & { tabId: string; closed: boolean; hidden: boolean })[] = [];
  const resizes = new Set<() => void>();
  const deps: FullscreenDeps = {
    setHostFullscreen: vi.fn(async (on: boolean) => {
      if (!on && options.hostOffFails) throw new Error('host');
      log.push(`host ${on ? 'on' : 'off'}`);
    }),
    onResize: (callback) => {
      resizes.add(callback);
      return () => resizes.delete(callback);
    },
    focusMainWindow: vi.fn(async () => void log.push('focus window')),
    minimizeMainWindow: vi.fn(async () => {
      if (options.minimizeFails) throw new Error('no');
      log.push('minimize');
    }),
    createHud: vi.fn(async (tabId: string) => {
      if (options.hudFails) throw new Error('[rdp] HUD 创建失败: "no"');
      const hud = {
        tabId,
        closed: false,
        hidden: false,
        show: async () => void (hud.hidden = false),
        hide: async () => void (hud.hidden = true),
        close: async () => void (hud.closed = true),
      };
      huds.push(hud);
      return hud;
    }),
    setCover: vi.fn(async (enable: boolean) => {
      if (options.coverFails) throw new Error('cover');
      log.push(`cover ${enable}`);
      return 'enable=...';
    }),
    focusRdp: vi.fn(async (tabId: string) => {
      log.push(`focus ${tabId}`);
      return null;
    }),
    emitHudState: vi.fn((tabId: string, fullscreen: boolean) => void log.push(`hud-state ${tabId} ${fullscreen}`)),
    tabExists: (tabId) => tabs.has(tabId),
    closeTab: vi.fn((tabId: string) => void tabs.delete(tabId)),
    onFullscreenTab: vi.fn(),
    log: { info: vi.fn(), warn: vi.fn() },
  };
  const mode = createFullscreenMode(deps);
  const settled = () => vi.advanceTimersByTimeAsync(SETTLE_LONGEST_MS + 10);
  return { mode, deps, log, huds, tabs, resizes, settled };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('fullscreen mode', () => {
  it('enters with a HUD and the cover, and exits closing both', async () => {
    const { mode, log, huds, settled } = setUp();
    const entering = mode.enter('a');
    await settled();
    await entering;
    expect(mode.fullscreenTab).toBe('a');
    expect(huds.map((hud) => hud.tabId)).toEqual(['a']);
    expect(log).toEqual(['host on', 'hud-state a true', 'cover true']);
    const exiting = mode.exit();
    await settled();
    await exiting;
    expect(mode.fullscreenTab).toBeNull();
    expect(huds[0].closed).toBe(true);
    expect(log.slice(3)).toEqual(['host off', 'cover false']);
  });

  it('a resize settles the wait after 90 quiet ms instead of the longest wait', async () => {
    const { mode, resizes } = setUp();
    const entering = mode.enter('a');
    await vi.advanceTimersByTimeAsync(0);
    resizes.forEach((resize) => resize());
    await vi.advanceTimersByTimeAsync(100);
    await entering;
    expect(mode.fullscreenTab).toBe('a');
  });

  it('Escape during the enter exits right after it: window back, HUD closed, cover off', async () => {
    const { mode, log, huds, settled } = setUp();
    const entering = mode.enter('a');
    await vi.advanceTimersByTimeAsync(10);
    await mode.exit();
    await settled();
    await settled();
    await entering;
    expect(mode.fullscreenTab).toBeNull();
    expect(huds[0].closed).toBe(true);
    expect(log.filter((line) => line.startsWith('host') || line.startsWith('cover'))).toEqual([
      'host on',
      'cover true',
      'host off',
      'cover false',
    ]);
  });

  it('a HUD that cannot be made returns the window to normal', async () => {
    const { mode, deps, log, settled } = setUp({ hudFails: true });
    const entering = mode.enter('a');
    await settled();
    await entering;
    expect(mode.fullscreenTab).toBeNull();
    expect(log).toEqual(['host on', 'host off']);
    expect(deps.log.warn).toHaveBeenCalledWith('[rdp] enter fullscreen failed:', expect.any(Error));
  });

  it('toggle-fullscreen twice keeps one HUD; entering for another tab replaces it', async () => {
    const { mode, huds, log, settled } = setUp();
    const step = async (run: Promise<void>) => {
      await settled();
      await run;
    };
    await step(mode.enter('a'));
    await step(mode.hudCommand('a', 'toggle-fullscreen'));
    expect([mode.fullscreenTab, mode.hudTab]).toEqual([null, 'a']);
    await step(mode.hudCommand('a', 'toggle-fullscreen'));
    expect([mode.fullscreenTab, huds.length, huds[0].closed]).toEqual(['a', 1, false]);
    expect(log.filter((line) => line.startsWith('hud-state'))).toEqual(['hud-state a true', 'hud-state a false', 'hud-state a true']);

    await step(mode.exit(true));
    await step(mode.enter('b'));
    expect(huds.map((hud) => [hud.tabId, hud.closed])).toEqual([['a', true], ['b', false]]);
  });

  it.each([
    ['dismiss in fullscreen', 'dismiss', null, null, true],
    ['close', 'close', null, null, false],
    ['grab-keyboard', 'grab-keyboard', 'a', 'a', true],
  ])('the HUD command %s', async (_, action, fullscreenTab, hudTab, tabKept) => {
    const { mode, tabs, log, settled } = setUp();
    const entering = mode.enter('a');
    await settled();
    await entering;
    const acting = mode.hudCommand('a', action);
    await settled();
    await acting;
    await vi.advanceTimersByTimeAsync(0);
    expect([mode.fullscreenTab, mode.hudTab, tabs.has('a')]).toEqual([fullscreenTab, hudTab, tabKept]);
    expect(log.slice(-2)).toEqual(['focus window', 'focus a']);
  });

  it('ignores commands of another HUD tab', async () => {
    const { mode, deps, settled } = setUp();
    const entering = mode.enter('a');
    await settled();
    await entering;
    await mode.hudCommand('b', 'close');
    expect(deps.closeTab).not.toHaveBeenCalled();
  });

  it('minimize hides the HUD, and a failed minimise shows it again', async () => {
    for (const minimizeFails of [false, true]) {
      const { mode, huds, settled } = setUp({ minimizeFails });
      const entering = mode.enter('a');
      await settled();
      await entering;
      await mode.hudCommand('a', 'minimize');
      await vi.advanceTimersByTimeAsync(0);
      expect(huds[0].hidden, `minimise fails: ${minimizeFails}`).toBe(!minimizeFails);
    }
  });

  it('the tray hides the HUD; coming back or the focus shows it again', async () => {
    const { mode, huds, settled } = setUp();
    const entering = mode.enter('a');
    await settled();
    await entering;
    mode.toTray();
    await vi.advanceTimersByTimeAsync(0);
    expect(huds[0].hidden).toBe(true);
    mode.restored();
    await vi.advanceTimersByTimeAsync(0);
    expect(huds[0].hidden).toBe(false);
  });

  it('closing the fullscreen tab exits fullscreen and closes its HUD', async () => {
    const { mode, tabs, huds, settled } = setUp();
    const entering = mode.enter('a');
    await settled();
    await entering;
    tabs.delete('a');
    mode.tabsChanged();
    await settled();
    expect([mode.fullscreenTab, mode.hudTab, huds[0].closed]).toEqual([null, null, true]);
  });

  it.each([
    ['an enter', {}, 'enter', 'info', '[rdp] fullscreen cover:', 'enable=...'],
    ['a refused cover on enter', { coverFails: true }, 'enter', 'warn', '[rdp] fullscreen cover failed:', 'cover'],
    ['a refused cover on exit', { coverFails: true }, 'exit', 'warn', '[rdp] exitFullscreen failed:', 'cover'],
    ['a window that stays fullscreen', { hostOffFails: true }, 'exit', 'warn', '[rdp] exitFullscreen failed:', 'host'],
    ['a refused cover on an exit during the enter', { coverFails: true }, 'pending', 'warn', '[rdp] pending exitFullscreen failed:', 'cover'],
    ['a window that stays fullscreen after an exit during the enter', { hostOffFails: true }, 'pending', 'warn', '[rdp] pending exitFullscreen failed:', 'host'],
    ['a refused minimise', { minimizeFails: true }, 'minimize', 'warn', '[rdp] minimize failed:', 'no'],
  ] as const)('the console line of %s', async (_, options, run, level, text, detail) => {
    const { mode, deps, settled } = setUp(options);
    const entering = mode.enter('a');
    if (run === 'pending') {
      await vi.advanceTimersByTimeAsync(10);
      await mode.exit();
    }
    await settled();
    await settled();
    await entering;
    if (run === 'exit') {
      const exiting = mode.exit();
      await settled();
      await exiting;
    }
    if (run === 'minimize') await mode.hudCommand('a', 'minimize');
    await vi.advanceTimersByTimeAsync(0);
    const lines = [...vi.mocked(deps.log.info).mock.calls, ...vi.mocked(deps.log.warn).mock.calls];
    const shown = level === 'info' ? detail : expect.objectContaining({ message: detail });
    expect(vi.mocked(deps.log[level]).mock.calls.filter(([first]) => first === text), JSON.stringify(lines)).toEqual([
      [text, shown],
    ]);
  });
});
