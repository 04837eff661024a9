import { afterEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENT, NOTE_HANDLER, createEventChannel } from './eventChannel';
import { OUTPUT_FRAME_KIND } from './outputFrame';
import { outputFrame as frame } from '../testing/outputFrames';
import { LONGEST_RETRY_MS, REFUSED_CLOSE_CODE, retryDelay, shouldRetry } from './reconnectRules';

const page = window as Window & typeof globalThis;
const TOKEN = 'c'.repeat(64);

afterEach(() => {
  delete window.__corvixDeliver;
});

/** Records the sockets opened; the test opens, fails or feeds them. */
function fakeSocketClass() {
  const sockets: FakeSocket[] = [];
  class FakeSocket {
    sent: string[] = [];
    binaryType = 'blob';
    onopen: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onmessage: ((message: { data: unknown }) => void) | null = null;
    onclose: ((event: { code: number }) => void) | null = null;
    constructor(public url: string) {
      sockets.push(this);
    }
    send(text: string) {
      this.sent.push(text);
    }
  }
  return { sockets, SocketClass: FakeSocket as unknown as typeof WebSocket };
}

/** A broadcast channel shared by the "windows" made in one test. */
function fakeBroadcastClass() {
  const members: { onmessage: ((message: { data: unknown }) => void) | null }[] = [];
  class FakeChannel {
    onmessage: ((message: { data: unknown }) => void) | null = null;
    constructor(public name: string) {
      members.push(this);
    }
    postMessage(data: unknown) {
      members.filter((member) => member !== this).forEach((member) => member.onmessage?.({ data }));
    }
  }
  return FakeChannel as unknown as typeof BroadcastChannel;
}

describe('desktop host events', () => {
  it('arrive through the delivery function as the page event and reach subscribers by name', async () => {
    const channel = createEventChannel({ win: page, desktop: true, token: null, BroadcastChannelImpl: fakeBroadcastClass() });
    const handler = vi.fn();
    await channel.subscribe('terminal:state', handler);
    window.__corvixDeliver!({ event: 'terminal:state', payload: { tabId: 't', state: 'connected' } });
    window.__corvixDeliver!(JSON.stringify({ event: 'terminal:exit', payload: { tabId: 't', exitCode: 0 } }));
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: 'terminal:state', payload: { tabId: 't', state: 'connected' } });
  });

  it('keep a delivery function the host defined itself', async () => {
    const hostDelivery = vi.fn();
    window.__corvixDeliver = hostDelivery;
    const channel = createEventChannel({ win: page, desktop: true, token: null, BroadcastChannelImpl: fakeBroadcastClass() });
    const handler = vi.fn();
    await channel.subscribe('app:to-tray', handler);
    expect(window.__corvixDeliver).toBe(hostDelivery);
    window.dispatchEvent(new CustomEvent('corvix-event', { detail: { event: 'app:to-tray', payload: null } }));
    expect(handler).toHaveBeenCalledOnce();
  });
});

describe('headless host events', () => {
  it('come over one socket that sends the token first', async () => {
    const { sockets, SocketClass } = fakeSocketClass();
    const channel = createEventChannel({
      win: page,
      desktop: false,
      token: TOKEN,
      WebSocketImpl: SocketClass,
      BroadcastChannelImpl: fakeBroadcastClass(),
    });
    const output = vi.fn();
    const subscribed = Promise.all([channel.subscribe('terminal:output', output), channel.subscribe('rdp:exit', vi.fn())]);
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe(`ws://${location.host}/__events`);
    sockets[0].onopen!();
    await subscribed;
    expect(sockets[0].sent).toEqual([TOKEN]);
    sockets[0].onmessage!({ data: JSON.stringify({ event: 'terminal:output', payload: { tabId: 't', data: 'x' } }) });
    sockets[0].onmessage!({ data: 'not json' });
    expect(output).toHaveBeenCalledExactlyOnceWith({ event: 'terminal:output', payload: { tabId: 't', data: 'x' } });
  });

  it('take terminal output as binary frames and drop frames that are cut short or of another kind', async () => {
    const { sockets, SocketClass } = fakeSocketClass();
    const channel = createEventChannel({ win: page, desktop: false, token: TOKEN, WebSocketImpl: SocketClass });
    const output = vi.fn();
    const subscribed = channel.subscribe('terminal:output', output);
    sockets[0].onopen!();
    await subscribed;
    expect(sockets[0].binaryType).toBe('arraybuffer');
    const whole = frame(OUTPUT_FRAME_KIND, 'tab:pane:p-1', 'ä€😀\r\n');
    const cases: [string, ArrayBuffer][] = [
      ['whole', whole],
      ['empty text', frame(OUTPUT_FRAME_KIND, 't', '')],
      ['id longer than the frame', whole.slice(0, 8)],
      ['header cut short', whole.slice(0, 2)],
      ['another kind', frame(7, 't', 'x')],
    ];
    for (const [, data] of cases) sockets[0].onmessage!({ data });
    expect(output.mock.calls.map(([envelope]) => envelope.payload)).toEqual([
      { tabId: 'tab:pane:p-1', data: 'ä€😀\r\n' },
      { tabId: 't', data: '' },
    ]);
  });

  it('carry notes only while the socket is open, after the token', async () => {
    const { sockets, SocketClass } = fakeSocketClass();
    const channel = createEventChannel({ win: page, desktop: false, token: TOKEN, WebSocketImpl: SocketClass });
    expect(channel.note('terminal_ack', { tabId: 't', chars: 1 })).toBe(false);
    const subscribed = channel.subscribe('terminal:output', vi.fn());
    sockets[0].onopen!();
    await subscribed;
    expect(channel.note('terminal_ack', { tabId: 't', chars: 2 })).toBe(true);
    expect(sockets[0].sent).toEqual([TOKEN, JSON.stringify({ command: 'terminal_ack', payload: { tabId: 't', chars: 2 } })]);
    sockets[0].onclose!({ code: REFUSED_CLOSE_CODE });  // no retry left running after the test
    expect(channel.note('terminal_ack', { tabId: 't', chars: 3 })).toBe(false);
  });

  it('carry notes to the desktop host\'s message handler where it has one', () => {
    const desktop = createEventChannel({ win: page, desktop: true, token: null });
    expect(desktop.note('terminal_ack', {})).toBe(false);
    const postMessage = vi.fn();
    page.webkit = { messageHandlers: { [NOTE_HANDLER]: { postMessage } } };
    try {
      expect(desktop.note('terminal_ack', { tabId: 't', chars: 4 })).toBe(true);
      expect(postMessage).toHaveBeenCalledWith(JSON.stringify({ command: 'terminal_ack', payload: { tabId: 't', chars: 4 } }));
    } finally {
      delete page.webkit;
    }
  });

  it('make subscriptions fail when the socket cannot be opened', async () => {
    const { sockets, SocketClass } = fakeSocketClass();
    const channel = createEventChannel({ win: page, desktop: false, token: TOKEN, WebSocketImpl: SocketClass });
    const subscribed = channel.subscribe('terminal:output', vi.fn());
    sockets[0].onerror!();
    await expect(subscribed).rejects.toThrow('could not be opened');
  });
});

describe('broadcast between windows', () => {
  it('reaches the sender and the other windows', async () => {
    const Channel = fakeBroadcastClass();
    const main = createEventChannel({ win: page, desktop: true, token: null, BroadcastChannelImpl: Channel });
    const hud = createEventChannel({ win: page, desktop: true, token: null, BroadcastChannelImpl: Channel });
    const inMain = vi.fn();
    const inHud = vi.fn();
    await main.subscribe('rdp:hud-command', inMain);
    await hud.subscribe('rdp:hud-command', inHud);
    hud.broadcast('rdp:hud-command', { tabId: 't', action: 'dismiss' });
    const envelope = { event: 'rdp:hud-command', payload: { tabId: 't', action: 'dismiss' } };
    expect(inMain).toHaveBeenCalledExactlyOnceWith(envelope);
    expect(inHud).toHaveBeenCalledExactlyOnceWith(envelope);
  });

  it('keeps calling later handlers when one throws, and stops after unsubscribing', async () => {
    const channel = createEventChannel({ win: page, desktop: true, token: null, BroadcastChannelImpl: fakeBroadcastClass() });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const later = vi.fn();
    await channel.subscribe('x', () => {
      throw new Error('broken view');
    });
    const unsubscribe = await channel.subscribe('x', later);
    channel.broadcast('x', 1);
    unsubscribe();
    channel.broadcast('x', 2);
    expect(later).toHaveBeenCalledExactlyOnceWith({ event: 'x', payload: 1 });
  });
});

describe('headless event stream reconnection', () => {
  it('waits doubling delays, capped, and gives up only on a refused token', () => {
    expect([0, 1, 2, 3, 4, 5, 40].map(retryDelay)).toEqual([250, 500, 1000, 2000, 4000, LONGEST_RETRY_MS, LONGEST_RETRY_MS]);
    expect(shouldRetry(1006)).toBe(true);
    expect(shouldRetry(1001)).toBe(true);
    expect(shouldRetry(REFUSED_CLOSE_CODE)).toBe(false);
  });

  it('tells the loss, opens the stream again with the token and tells the return; events flow again', async () => {
    vi.useFakeTimers();
    try {
      const { sockets, SocketClass } = fakeSocketClass();
      const channel = createEventChannel({ win: page, desktop: false, token: TOKEN, WebSocketImpl: SocketClass, BroadcastChannelImpl: fakeBroadcastClass() });
      const states: unknown[] = [];
      const output = vi.fn();
      const ready = channel.subscribe(CONNECTION_EVENT, ({ payload }) => states.push((payload as { state: string }).state));
      sockets[0].onopen!();
      await ready;
      await channel.subscribe('terminal:output', output);

      sockets[0].onclose!({ code: 1006 });
      expect(states).toEqual(['lost']);
      await vi.advanceTimersByTimeAsync(retryDelay(0));
      expect(sockets).toHaveLength(2);
      sockets[1].onclose!({ code: 1006 });  // the host is not back yet
      expect(states).toEqual(['lost']);
      await vi.advanceTimersByTimeAsync(retryDelay(1) - 1);
      expect(sockets).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(1);
      sockets[2].onopen!();
      expect(sockets[2].sent).toEqual([TOKEN]);
      expect(states).toEqual(['lost', 'restored']);
      sockets[2].onmessage!({ data: JSON.stringify({ event: 'terminal:output', payload: { tabId: 't', data: 'x' } }) });
      expect(output).toHaveBeenCalledTimes(1);

      // A later loss starts again from the first delay; a refusal stops the retries.
      sockets[2].onclose!({ code: REFUSED_CLOSE_CODE });
      expect(states).toEqual(['lost', 'restored', 'lost', 'refused']);
      await vi.advanceTimersByTimeAsync(LONGEST_RETRY_MS * 2);
      expect(sockets).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
