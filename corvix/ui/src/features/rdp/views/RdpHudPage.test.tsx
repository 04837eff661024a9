import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { EventHandler } from '../../../api/eventChannel';
import { renderView } from '../../../testing/render';

const bus = vi.hoisted(() => ({ sent: [] as unknown[][], handlers: new Map<string, (envelope: { event: string; payload: unknown }) => void>() }));
vi.mock('../../../api', async (original) => {
  const actual = await original<typeof import('../../../api')>();
  const corvix = {
    broadcast: (event: string, payload: unknown) => bus.sent.push([event, payload]),
    subscribe: async (event: string, handler: EventHandler) => {
      bus.handlers.set(event, handler);
      return () => bus.handlers.delete(event);
    },
  };
  return { ...actual, corvix };
});

const { RdpHudBar, readHudParams } = await import('./RdpHudPage');

describe('RDP toolbar page', () => {
  it('reads its query, with Chinese and fullscreen when left out', () => {
    expect(readHudParams('?hud=1&tabId=t+1&host=%5B%3A%3A1%5D%3A3389&theme=dark&fs=0')).toEqual({
      tabId: 't 1', host: '[::1]:3389', lang: 'zh-CN', theme: 'dark', fullscreen: false, opaque: false,
    });
    expect(readHudParams('?hud=1&tabId=t&lang=en-US&opaque=1')).toMatchObject({ lang: 'en-US', theme: null, fullscreen: true, opaque: true });
  });

  it('as an opaque bar shows its host and controls without a pointer over it', async () => {
    const { container } = renderView(<RdpHudBar tabId="t1" host="srv:3389" initiallyFullscreen opaque />);
    await act(async () => undefined);
    const bar = container.querySelector('.rdp-hud-bar');
    expect(bar?.classList.contains('is-opaque')).toBe(true);
    expect([...bar!.children].map((child) => child.textContent)).toEqual(['srv:3389', 'Grab keyboard', 'Exit fullscreen']);
  });

  it('sends its commands for its own tab and follows the fullscreen state of that tab only', async () => {
    const { container } = renderView(<RdpHudBar tabId="t1" host="srv:3389" initiallyFullscreen />);
    await act(async () => undefined);
    const [grab, dismiss] = [...container.querySelectorAll('button')];
    expect([grab.textContent, dismiss.textContent]).toEqual(['Grab keyboard', 'Exit fullscreen']);
    act(() => grab.click());
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));

    const tell = (payload: unknown) => act(() => bus.handlers.get('rdp:hud-state')?.({ event: 'rdp:hud-state', payload }));
    tell({ tabId: 'other', fullscreen: false });
    expect(dismiss.textContent).toBe('Exit fullscreen');
    tell({ tabId: 't1', fullscreen: false });
    expect(dismiss.textContent).toBe('Hide toolbar');
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    act(() => dismiss.click());
    expect(bus.sent).toEqual([
      ['rdp:hud-command', { tabId: 't1', action: 'grab-keyboard' }],
      ['rdp:hud-command', { tabId: 't1', action: 'toggle-fullscreen' }],
      ['rdp:hud-command', { tabId: 't1', action: 'dismiss' }],
      ['rdp:hud-command', { tabId: 't1', action: 'dismiss' }],
    ]);
  });
});
