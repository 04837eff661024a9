import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TabConfig } from '../../../model/types';
import type { Bounds } from './paneBounds';
import { createRdpPaneSession, type RdpPaneDeps, type RdpPaneState } from './rdpPaneSession';
import { looseApi } from '../../../testing/looseApi';

const TEXTS = { noHost: 'no host', noArea: 'no area', connectFailed: 'failed' };

function setUp(members: { host?: string; area?: Bounds | null; active?: boolean } = {}) {
  const starts: { resolve(): void; reject(error: unknown): void }[] = [];
  const calls: unknown[][] = [];
  const record = (name: string) => (...args: unknown[]) => {
    calls.push([name, ...args.slice(1)]);
    return Promise.resolve(null);
  };
  const api = {
    startRdp: vi.fn((...args: unknown[]) => {
      calls.push(['startRdp', ...args.slice(2)]);
      return new Promise<unknown>((resolve, reject) => starts.push({ resolve: () => resolve(null), reject }));
    }),
    setRdpBounds: vi.fn(record('setRdpBounds')),
    setRdpVisible: vi.fn(record('setRdpVisible')),
    focusRdp: vi.fn(record('focusRdp')),
    destroyTerminal: vi.fn(record('destroyTerminal')),
  };
  const states: [RdpPaneState, string][] = [];
  const env = { area: members.area === undefined ? { x: 0, y: 0, w: 800, h: 600 } : members.area };
  const deps: RdpPaneDeps = {
    tabId: 't1',
    api: looseApi<RdpPaneDeps['api'], typeof api>(api),
    active: members.active ?? true,
    config: () => ({ id: 't1', name: 'n', rdpHost: members.host ?? 'srv' }) as TabConfig,
    measure: () => env.area,
    focusMainWindow: vi.fn(async () => undefined),
    texts: () => TEXTS,
    onChange: (state, message) => states.push([state, message]),
  };
  const session = createRdpPaneSession(deps);
  /** Answers the latest start, or the one at `index`. */
  const answer = async (outcome: 'ok' | unknown, index = starts.length - 1) => {
    if (outcome === 'ok') starts[index].resolve();
    else starts[index].reject(outcome);
    await vi.advanceTimersByTimeAsync(0);
  };
  const named = (name: string) => calls.filter((call) => call[0] === name);
  return { session, api, calls, states, env, answer, named, deps };
}

async function connected(members: Parameters<typeof setUp>[0] = {}) {
  const pane = setUp(members);
  const done = pane.session.connect();
  await pane.answer('ok');
  await done;
  pane.calls.length = 0;
  return pane;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('RDP pane session: connecting', () => {
  it.each([
    ['an empty host', { host: '  ' }, ['error', 'no host']],
    ['no display area', { area: null }, ['error', 'no area']],
  ])('%s fails at once without starting', async (_, members, last) => {
    const { session, states, api } = setUp(members);
    await session.connect();
    expect(states).toEqual([last]);
    expect(api.startRdp).not.toHaveBeenCalled();
  });

  it.each([
    ['the embedded JSON message', new Error('rdp_start failed {"message":"host refused"}'), 'host refused'],
    ['the tail of the last line', 'spawn\nxfreerdp: connection reset by peer', 'connection reset by peer'],
    ['the fallback for an empty error', '', 'failed'],
  ])('a failed start shows %s', async (_, error, message) => {
    const { session, states, answer } = setUp();
    const done = session.connect();
    await answer(error);
    await done;
    expect(states).toEqual([['connecting', ''], ['error', message]]);
  });

  it('a started client is connected, placed, focused, and hidden when its tab is not shown', async () => {
    const shown = await connected({ active: true });
    expect(shown.states.at(-1)).toEqual(['connected', '']);
    const hidden = setUp({ active: false });
    const done = hidden.session.connect();
    await hidden.answer('ok');
    await done;
    expect(hidden.calls.slice(1)).toEqual([['setRdpBounds', 0, 0, 800, 600], ['setRdpVisible', false]]);
    expect(hidden.named('focusRdp')).toEqual([]);
  });

  it('a start that answers after a disconnect changes nothing and stops the client it started', async () => {
    const { session, states, answer, named } = setUp();
    const done = session.connect();
    session.disconnect();
    await answer('ok');
    await done;
    expect(states.map(([state]) => state)).toEqual(['connecting', 'disconnected']);
    expect(named('destroyTerminal')).toHaveLength(2);
    expect(named('setRdpBounds')).toEqual([]);
  });

  it('an older attempt that answers while a newer one connects is dropped without a stop', async () => {
    const { session, states, answer, named } = setUp();
    void session.connect();
    void session.connect();
    await answer(new Error('first failed'), 0);
    await answer('ok', 0);
    expect(states.map(([state]) => state)).toEqual(['connecting', 'connecting']);
    expect(named('destroyTerminal')).toEqual([]);
    await answer('ok', 1);
    expect(states.at(-1)).toEqual(['connected', '']);
  });

  it('the client ending turns a connected pane disconnected; the pane being closed stops it', async () => {
    const { session, states, named } = await connected();
    session.exited();
    expect(states.at(-1)).toEqual(['disconnected', '']);
    session.exited();
    expect(states.filter(([state]) => state === 'disconnected')).toHaveLength(1);
    session.dispose();
    expect(named('destroyTerminal')).toHaveLength(1);
  });
});

describe('RDP pane session: bounds', () => {
  it('layout changes send at most one set of bounds per 80 ms, none when unchanged', async () => {
    const { session, env, named } = await connected();
    for (let ms = 0; ms < 400; ms += 10) {
      env.area = { x: 0, y: 0, w: 800 + Math.floor(ms / 100), h: 600 };
      session.requestBounds();
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(200);
    const sent = named('setRdpBounds');
    expect(sent.length).toBeGreaterThanOrEqual(3);
    expect(sent.length).toBeLessThanOrEqual(Math.ceil(400 / 80) + 1);
    expect(new Set(sent.map((call) => call[3])).size).toBe(sent.length);
    session.requestBounds();
    await vi.advanceTimersByTimeAsync(100);
    expect(named('setRdpBounds')).toHaveLength(sent.length);
  });

  it('sends no bounds while not connected', async () => {
    const { session, named } = setUp();
    session.requestBounds();
    await vi.advanceTimersByTimeAsync(100);
    expect(named('setRdpBounds')).toEqual([]);
  });

  it('mounting or a fullscreen switch re-sends and then asks for the focus four times', async () => {
    const { session, env, named, deps } = await connected();
    env.area = { x: 0, y: 0, w: 1920, h: 1080 };
    session.layoutChanged();
    await vi.advanceTimersByTimeAsync(100);
    expect(named('setRdpBounds')).toEqual([['setRdpBounds', 0, 0, 1920, 1080]]);
    await vi.advanceTimersByTimeAsync(2200);
    expect(named('setRdpBounds')).toHaveLength(1);
    expect(deps.focusMainWindow).toHaveBeenCalledTimes(4);
    expect(named('focusRdp')).toHaveLength(4);
  });
});

describe('RDP pane session: tab switches', () => {
  it('hides the client when the tab is left and on return shows it, re-sends the bounds and asks for the focus three times', async () => {
    const { session, calls } = await connected();
    session.setActive(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([['setRdpVisible', false]]);
    calls.length = 0;
    session.setActive(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([['focusRdp'], ['setRdpVisible', true], ['setRdpBounds', 0, 0, 800, 600], ['focusRdp']]);
    await vi.advanceTimersByTimeAsync(200);
    expect(calls.at(-1)).toEqual(['focusRdp']);
    expect(calls).toHaveLength(5);
  });

  it('the late focus is skipped when the tab was left again', async () => {
    const { session, named } = await connected();
    session.setActive(false);
    session.setActive(true);
    await vi.advanceTimersByTimeAsync(0);
    session.setActive(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(named('focusRdp')).toHaveLength(2);
  });
});
