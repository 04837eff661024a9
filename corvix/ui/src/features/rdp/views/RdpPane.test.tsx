import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderView } from '../../../testing/render';

// The pane talks to the host through the page's API object: here a recorder.
const calls: unknown[][] = vi.hoisted(() => []);
vi.mock('../../../api', async (original) => {
  const actual = await original<typeof import('../../../api')>();
  const recorder = (name: string, answer: (...args: unknown[]) => Promise<unknown> = async () => null) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      return answer(...args);
    };
  const corvix = new Proxy({} as Record<string, unknown>, {
    get: (target, name: string) =>
      (target[name] ??=
        name === 'startRdp'
          ? recorder(name, async () => ((globalThis as { startAnswer?: () => Promise<unknown> }).startAnswer ?? (async () => null))())
          : name === 'createRdpHudWindow'
            ? recorder(name, async () => Promise.reject(new Error('createRdpHudWindow: the toolbar window needs the desktop program')))
            : name.startsWith('on') || name === 'subscribe'
              ? async () => () => undefined
              : recorder(name)),
  });
  const windowFacilities = { ...actual.windowFacilities, setFullscreen: recorder('setFullscreen'), focusWindow: recorder('focusWindow'), onChanged: () => () => undefined };
  return { ...actual, corvix, windowFacilities };
});

const { useWorkspace, workspaceStore } = await import('../../workspace');
const { RdpPane } = await import('./RdpPane');

const named = (name: string) => calls.filter((call) => call[0] === name);
const store = () => workspaceStore.getState();

function rdpTab(rdpHost = 'srv') {
  const tab = store().addTab('rdp');
  store().updateTab(tab.id, { rdpHost, rdpUser: 'ann' });
  store().setActiveTab(tab.id);
  return store().tabs.find((candidate) => candidate.id === tab.id)!;
}

function Pane({ tabId }: { tabId: string }) {
  const tab = useWorkspace((state) => state.tabs.find((candidate) => candidate.id === tabId))!;
  return <RdpPane tab={tab} active />;
}

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  globalThis.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 40, width: 800, height: 600 } as DOMRect);
});
afterEach(() => vi.useRealTimers());

describe('RDP pane', () => {
  it('the start request connects once; a changed host reconnects, an unrelated field does not', async () => {
    const tab = rdpTab();
    const { container } = renderView(<Pane tabId={tab.id} />);
    act(() => store().triggerStart(tab.id));
    await settle();
    expect(named('startRdp').map((call) => [call[1], (call[2] as { rdpHost: string }).rdpHost, ...call.slice(3)])).toEqual([
      [tab.id, 'srv', 0, 40, 800, 600],
    ]);
    expect(store().terminalStates[tab.id]).toBe('connected');
    expect(container.querySelector('.rdp-state-card')).toBeNull();

    act(() => store().updateTab(tab.id, { name: 'renamed' }));
    await settle();
    expect(named('startRdp')).toHaveLength(1);
    act(() => store().updateTab(tab.id, { rdpHost: 'other' }));
    await settle();
    expect(named('startRdp').map((call) => (call[2] as { rdpHost: string }).rdpHost)).toEqual(['srv', 'other']);
  });

  it('a disconnect request stops the client and the card says so', async () => {
    const tab = rdpTab();
    const { container } = renderView(<Pane tabId={tab.id} />);
    act(() => store().triggerStart(tab.id));
    await settle();
    act(() => store().disconnectTab(tab.id));
    await settle();
    expect(named('destroyTerminal')).toEqual([['destroyTerminal', tab.id]]);
    expect(container.querySelector('.rdp-state-title')?.textContent).toBe('Remote desktop disconnected');
    expect(container.querySelector('button.rdp-connect')?.textContent).toBe('Reconnect');
  });

  it('the connect button asks for fullscreen first and, where none can be had, connects in the window', async () => {
    (globalThis as { startAnswer?: () => Promise<unknown> }).startAnswer = () => Promise.reject(new Error('rdp_start: main window not found'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const tab = rdpTab('10.0.0.5');
    const { container } = renderView(<Pane tabId={tab.id} />);
    await settle();
    expect(container.querySelector('.rdp-host-chip')?.textContent).toBe('10.0.0.5:3389');
    act(() => (container.querySelector('button.rdp-connect') as HTMLButtonElement).click());
    await settle(1000);
    expect(named('setFullscreen')).toEqual([['setFullscreen', true], ['setFullscreen', false]]);
    expect(warn).toHaveBeenCalledWith('[rdp] enter fullscreen failed:', expect.any(Error));
    expect(named('startRdp')).toHaveLength(1);
    expect(container.querySelector('.rdp-state-error')?.textContent).toBe('main window not found');
    expect(container.querySelector('.rdp-state-lower-hint')?.textContent).toMatch(/^A direct connection usually fails/);
    expect(store().terminalStates[tab.id]).toBe('idle');
    delete (globalThis as { startAnswer?: unknown }).startAnswer;
  });
});
