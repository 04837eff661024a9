import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEventChannel } from './eventChannel';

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
    onopen: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onmessage: ((message: { data: unknown }) => void) | null = null;
    onclose: (() => void) | null = null;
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
