import { describe, expect, it, vi } from 'vitest';
import { ACK_BATCH, createTerminalHub } from './terminalHub';

type Listener = (tabId: string, value: never) => void;

/** Subscriptions that resolve when the test says so, in the order they were asked for. */
function fakeSource() {
  const listeners: Record<string, Listener> = {};
  const order: string[] = [];
  const pending: (() => void)[] = [];
  const subscribe = (name: string) => (listener: Listener) => {
    order.push(name);
    listeners[name] = listener;
    return new Promise<() => void>((resolve) => pending.push(() => resolve(() => undefined)));
  };
  return {
    source: {
      onTerminalOutput: subscribe('output'),
      onTerminalExit: subscribe('exit'),
      onTerminalState: subscribe('state'),
      noteTerminalOutput: vi.fn((_tabId: string, _chars: number) => undefined),
      acknowledgeTerminalOutput: vi.fn(async (_tabId: string, _chars: number) => null),
    },
    listeners,
    order,
    resolveNext: () => pending.shift()?.(),
  };
}

async function readyHub() {
  const fake = fakeSource();
  const hub = createTerminalHub(fake.source);
  const ready = hub.terminalEventsReady();
  for (let i = 0; i < 3; i += 1) {
    await Promise.resolve();
    fake.resolveNext();
  }
  await ready;
  return { hub, ...fake };
}

describe('terminal event hub', () => {
  it('registers the three listeners one after another and settles once all are in place', async () => {
    const fake = fakeSource();
    const hub = createTerminalHub(fake.source);
    let settled = false;
    const ready = hub.terminalEventsReady().then(() => (settled = true));
    expect(hub.terminalEventsReady()).toBe(hub.terminalEventsReady());
    expect(fake.order).toEqual(['output']);
    fake.resolveNext();
    await vi.waitFor(() => expect(fake.order).toEqual(['output', 'exit']));
    fake.resolveNext();
    await vi.waitFor(() => expect(fake.order).toEqual(['output', 'exit', 'state']));
    expect(settled).toBe(false);
    fake.resolveNext();
    await ready;
    expect(settled).toBe(true);
  });

  it('rejects its ready promise when a registration fails', async () => {
    const hub = createTerminalHub({
      onTerminalOutput: async () => () => undefined,
      onTerminalExit: () => Promise.reject(new Error('events: the event stream could not be opened')),
      onTerminalState: async () => () => undefined,
      noteTerminalOutput: () => undefined,
      acknowledgeTerminalOutput: async () => null,
    });
    await expect(hub.terminalEventsReady()).rejects.toThrow('could not be opened');
  });

  it('calls the handlers of one terminal in the order they subscribed', async () => {
    const { hub, listeners } = await readyHub();
    const calls: string[] = [];
    hub.subscribeTerminalOutput('tab-1', (data) => calls.push(`first ${data}`));
    hub.subscribeTerminalOutput('tab-1', (data) => calls.push(`second ${data}`));
    listeners.output('tab-1', 'hello' as never);
    expect(calls).toEqual(['first hello', 'second hello']);
  });

  it('routes a split pane by its pane key, not to its tab', async () => {
    const { hub, listeners } = await readyHub();
    const tab = { output: vi.fn(), state: vi.fn(), exit: vi.fn() };
    const pane = { output: vi.fn(), state: vi.fn(), exit: vi.fn() };
    const paneKey = 'tab-1:pane:pane-5-2';
    for (const [id, handlers] of [['tab-1', tab], [paneKey, pane]] as const) {
      hub.subscribeTerminalOutput(id, handlers.output);
      hub.subscribeTerminalState(id, handlers.state);
      hub.subscribeTerminalExit(id, handlers.exit);
    }
    listeners.output(paneKey, 'pane output' as never);
    listeners.state(paneKey, 'connected' as never);
    listeners.exit('tab-1', 0 as never);
    expect(pane.output).toHaveBeenCalledExactlyOnceWith('pane output');
    expect(pane.state).toHaveBeenCalledExactlyOnceWith('connected');
    expect(tab.output).not.toHaveBeenCalled();
    expect(tab.state).not.toHaveBeenCalled();
    expect(tab.exit).toHaveBeenCalledExactlyOnceWith(0);
    expect(pane.exit).not.toHaveBeenCalled();
  });

  it('drops events for a terminal nobody listens to, and after its last handler left', async () => {
    const { hub, listeners } = await readyHub();
    const late = vi.fn();
    listeners.output('tab-2', 'lost' as never);
    const unsubscribe = hub.subscribeTerminalOutput('tab-2', late);
    listeners.output('tab-2', 'seen' as never);
    unsubscribe();
    listeners.output('tab-2', 'after' as never);
    expect(late).toHaveBeenCalledExactlyOnceWith('seen');
  });

  it('keeps the other handlers of a terminal when one unsubscribes while being called', async () => {
    const { hub, listeners } = await readyHub();
    const second = vi.fn();
    const unsubscribeFirst = hub.subscribeTerminalState('tab-3', () => unsubscribeFirst());
    hub.subscribeTerminalState('tab-3', second);
    listeners.state('tab-3', 'disconnected' as never);
    listeners.state('tab-3', 'connecting' as never);
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('gathers acknowledgements per terminal: a full batch goes at once, the rest at the end of the turn, a flush as calls it waits for', async () => {
    vi.useFakeTimers();
    try {
      const { hub, source } = await readyHub();
      const sent = source.noteTerminalOutput;
      hub.acknowledge('tab-1', 100);
      hub.acknowledge('tab-1', 20);
      hub.acknowledge('tab-2', ACK_BATCH);
      expect(sent.mock.calls).toEqual([['tab-2', ACK_BATCH]]);
      await vi.advanceTimersByTimeAsync(0);
      expect(sent.mock.calls).toEqual([['tab-2', ACK_BATCH], ['tab-1', 120]]);
      hub.acknowledge('tab-3', 7);
      await hub.flushAcknowledgements();
      expect(source.acknowledgeTerminalOutput.mock.calls).toEqual([['tab-3', 7]]);
      await vi.advanceTimersByTimeAsync(10);
      expect(sent).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('acknowledges at once the output that no pane takes, so its terminal is never held', async () => {
    const { hub, listeners, source } = await readyHub();
    const stop = hub.subscribeTerminalOutput('tab-1', () => undefined);
    listeners.output('tab-1', 'shown' as never);
    listeners.output('tab-9', 'x'.repeat(ACK_BATCH) as never);
    stop();
    expect(source.noteTerminalOutput.mock.calls).toEqual([['tab-9', ACK_BATCH]]);
  });
});
