import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderView } from '../../../testing/render';

// The pane talks to the host through the page's API object: here a recorder
// whose answers a test may replace.
const calls: unknown[][] = vi.hoisted(() => []);
const answers: Record<string, (...args: unknown[]) => Promise<unknown>> = vi.hoisted(() => ({}));
vi.mock('../../../api', async (original) => {
  const actual = await original<typeof import('../../../api')>();
  const corvix = new Proxy({} as Record<string, unknown>, {
    get: (_target, name: string) =>
      name.startsWith('on') || name === 'subscribe'
        ? async () => () => undefined
        : (...args: unknown[]) => {
            calls.push([name, ...args]);
            return (answers[name] ?? (async () => null))(...args);
          },
  });
  return { ...actual, corvix };
});

const { useWorkspace, workspaceStore } = await import('../../workspace');
const { devicesStore } = await import('../../devices');
const { accountStore } = await import('../../account');
const { DeskPane } = await import('./DeskPane');
const { PlainPictureMark } = await import('./PlainPictureMark');

const named = (name: string) => calls.filter((call) => call[0] === name);
const store = () => workspaceStore.getState();

function deskTab(fields: Record<string, unknown> = { deskDeviceId: 'd1', deskRoom: 'r1', deskRelay: '10.0.0.5:7000', deskToken: 't' }) {
  const tab = store().addTab('desk');
  store().updateTab(tab.id, fields);
  store().setActiveTab(tab.id);
  return tab.id;
}

function Pane({ tabId }: { tabId: string }) {
  const tab = useWorkspace((state) => state.tabs.find((candidate) => candidate.id === tabId))!;
  return <DeskPane tab={tab} active />;
}

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  for (const key of Object.keys(answers)) delete answers[key];
  answers.deskSupported = async () => ({ supported: true, reason: '' });
  answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: false }];
  globalThis.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  devicesStore.setState({ devices: [] });
  accountStore.setState({ sessionId: null });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ left: 10, top: 40, width: 400, height: 300 } as DOMRect);
});
afterEach(() => vi.useRealTimers());

describe('desk pane', () => {
  it('starts embedded, waits for the first picture with a card, then shows no card', async () => {
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    await settle();
    expect(named('deskOpenControl')).toHaveLength(1);
    expect((named('deskOpenControl')[0][1] as { embed: unknown }).embed).toEqual({ x: 10, y: 40, w: 400, h: 300 });
    expect(container.querySelector('.desk-pane')?.getAttribute('data-desk-frame')).toBe('waiting');
    expect(container.querySelector('.rdp-state-card.is-connecting')).not.toBeNull();
    // The card says what it waits for in the page's language, the viewer cut away over it.
    expect(container.querySelector('.rdp-state-card h3')?.textContent).toBe('Waiting for the first picture');
    expect(container.querySelector('.desk-wait-hint')?.textContent).toMatch(/^Connected, waiting for the first picture/);
    expect(container.textContent).not.toMatch(/\*\*|[\u4e00-\u9fff]/);
    expect(named('deskSetHoles').at(-1)?.slice(3)).toEqual([{ x: 10, y: 40, w: 400, h: 300 }, [[10, 40, 400, 300]]]);
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true }];
    await settle(2000);
    expect(container.querySelector('.rdp-state-card')).toBeNull();
    expect(store().terminalStates[id]).toBe('connected');
  });

  it('beside another shown tab (an RDP tab): hidden, placed nowhere, then shown, placed and focused again', async () => {
    const id = deskTab();
    function Shown() {
      const tab = useWorkspace((state) => state.tabs.find((candidate) => candidate.id === id))!;
      const active = useWorkspace((state) => state.activeTabId === id);
      return <DeskPane tab={tab} active={active} />;
    }
    renderView(<Shown />);
    act(() => store().triggerStart(id));
    await settle(500);
    const rdp = store().addTab('rdp');
    act(() => store().setActiveTab(rdp.id));
    await settle();
    expect(named('deskSetVisible').at(-1)).toEqual(['deskSetVisible', 'd1', 'r1', false]);
    // A hidden tab keeps its layout, over the whole area: its viewer is not placed there.
    const placed = named('deskSetBounds').length;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 900, height: 700 } as DOMRect);
    act(() => window.dispatchEvent(new Event('resize')));
    await settle(500);
    expect(named('deskSetBounds')).toHaveLength(placed);
    act(() => store().setActiveTab(id));
    await settle();
    expect(named('deskSetVisible').at(-1)).toEqual(['deskSetVisible', 'd1', 'r1', true]);
    expect(named('deskSetBounds').at(-1)).toEqual(['deskSetBounds', 'd1', 'r1', 0, 0, 900, 700]);
    expect(named('deskFocus')).toHaveLength(1);
  });

  it('a picture over plain TCP shows a notice over the viewer and a mark beside the tab name while connected', async () => {
    const id = deskTab();
    const { container } = renderView(
      <>
        <span className="tab-item">
          <PlainPictureMark tabId={id} />
        </span>
        <Pane tabId={id} />
      </>,
    );
    act(() => store().triggerStart(id));
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, unencrypted: false }];
    await settle(2000);
    expect(container.querySelector('.desk-plain-notice')).toBeNull();
    expect(container.querySelector('.desk-plain-mark')).toBeNull();
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, unencrypted: true }];
    await settle(2000);
    const notice = container.querySelector('.desk-plain-notice');
    expect(notice?.textContent).toBe('Not encrypted: the picture comes over plain TCP');
    expect(notice?.hasAttribute('data-shell-overlay')).toBe(true);  // the viewer leaves a hole for it
    expect(container.querySelector('.tab-item .desk-plain-mark')?.textContent).toBe('Not encrypted');
    // Still there a while later, as long as the viewer says so.
    await settle(10_000);
    expect(container.querySelector('.desk-plain-notice')).not.toBeNull();
    // The session ends: neither stays.
    answers.deskList = async () => [];
    await settle(2000);
    expect(container.querySelector('.desk-pane')?.getAttribute('data-desk-status')).toBe('disconnected');
    expect(container.querySelector('.desk-plain-notice')).toBeNull();
    expect(container.querySelector('.desk-plain-mark')).toBeNull();
  });

  it('says for a while, over the viewer, which typed character could not be sent', async () => {
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, unencrypted: false }];
    await settle(2000);
    expect(container.querySelector('.desk-key-notice')).toBeNull();
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, unencrypted: false, unsendableKey: 'ä' }];
    await settle(2000);
    const notice = container.querySelector('.desk-key-notice');
    expect(notice?.textContent).toBe('“ä” cannot be typed on the other side: the connection carries keys, not characters. Copy it and paste it there instead.');
    expect(notice?.hasAttribute('data-shell-overlay')).toBe(true);
    await settle(12_000);
    expect(container.querySelector('.desk-key-notice')).toBeNull();
  });

  it('a picture whose stream stopped is marked interrupted over the viewer and the tab is not shown live', async () => {
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true }];
    await settle(2000);
    expect(container.querySelector('.desk-interrupted-notice')).toBeNull();
    expect(store().terminalStates[id]).toBe('connected');
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, interrupted: true }];
    await settle(2000);
    const mark = container.querySelector('.desk-interrupted-notice');
    expect(mark?.textContent).toBe('Picture interrupted: the stream has stopped, this is the last picture that came');
    expect(mark?.hasAttribute('data-shell-overlay')).toBe(true);  // the viewer leaves a hole for it
    expect(store().terminalStates[id]).toBe('connecting');
    // Bytes come again: the mark goes, the tab is live again.
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, interrupted: false }];
    await settle(2000);
    expect(container.querySelector('.desk-interrupted-notice')).toBeNull();
    expect(store().terminalStates[id]).toBe('connected');
    // Interrupted, then the session cannot go on: the card says why, with Reconnect, and no mark stays.
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, interrupted: true }];
    await settle(2000);
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true, interrupted: true, ended: 'peerGone' }];
    await settle(2000);
    expect(container.querySelector('.desk-interrupted-notice')).toBeNull();
    expect(container.querySelector('.desk-end-reason')?.textContent).toBe('The other side stopped sending and did not come back.');
    expect(container.querySelector('.rdp-retry-btn')?.textContent).toBe('Reconnect');
  });

  it('says when this session cannot embed a viewer', async () => {
    answers.deskSupported = async () => ({ supported: false, reason: 'needs an X11 session' });
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    await settle();
    expect(container.querySelector('.rdp-error-box')?.textContent).toMatch(/X11/);
    expect(named('deskOpenControl')).toHaveLength(0);
  });

  it('a viewer that closes after its first picture turns the pane disconnected with Reconnect', async () => {
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    await settle();
    answers.deskList = async () => [{ room: 'r1', alive: true, firstPresent: true }];
    await settle(2000);
    answers.deskList = async () => [];
    await settle(2000);
    expect(container.querySelector('.desk-pane')?.getAttribute('data-desk-status')).toBe('disconnected');
    expect(container.querySelector('.rdp-retry-btn')).not.toBeNull();
  });

  it('a tab without its room asks to reconnect from the device details', async () => {
    const id = deskTab({ deskDeviceId: 'd1' });
    const { container } = renderView(<Pane tabId={id} />);
    act(() => store().triggerStart(id));
    await settle();
    expect(container.querySelector('.rdp-error-box')?.textContent).toBeTruthy();
    expect(container.textContent).toContain(container.querySelector('.rdp-retry-btn')?.textContent ?? '?');
    expect(named('deskOpenControl')).toHaveLength(0);
  });

  it('an Android device gets the phone bar while connected: six keys, and a toggle that folds them', async () => {
    devicesStore.setState({ devices: [{ id: 'd1', platform: 'Android' }] as never });
    const id = deskTab();
    const { container } = renderView(<Pane tabId={id} />);
    expect(container.querySelector('.desk-phone-bar')).toBeNull();
    act(() => store().triggerStart(id));
    await settle();
    const bar = container.querySelector('.desk-phone-bar');
    expect(bar?.hasAttribute('data-shell-overlay')).toBe(true);
    const keys = [...container.querySelectorAll<HTMLButtonElement>('.desk-phone-bar-btn')];
    expect(keys.map((key) => key.title)).toEqual(['Back', 'Home', 'Recent apps', 'Notifications', 'Prev screen', 'Next screen']);
    act(() => keys[1].click());
    expect(named('deskSystemAction')).toEqual([['deskSystemAction', 'd1', 'r1', 2]]);
    expect(named('deskFocus').length).toBeGreaterThan(0);
    act(() => container.querySelector<HTMLButtonElement>('.desk-phone-bar-toggle')!.click());
    expect(container.querySelector('.desk-phone-bar.is-collapsed')).not.toBeNull();
    expect(container.querySelector('.desk-phone-bar-btn')).toBeNull();
    const toggle = container.querySelector('.desk-phone-bar-toggle');
    expect([toggle?.textContent, toggle?.querySelector('svg')?.dataset.icon]).toEqual(['Phone buttons', 'home']);
  });

  it('a restored tab re-issues its ticket; a refusal asks for the device password, and Enter retries with it', async () => {
    accountStore.setState({ sessionId: 'sid-1' });
    let refuse = true;
    answers.devicesAuthorize = async () => (refuse ? Promise.reject('devices_authorize: 需要设备密码') : { ticket: 'tk-2' });
    answers.devicesDeskSession = async () => ({ room: 'r1', ticket: 'vt-r1', relay: '10.0.0.5:7000', relay_wss: '' });
    const id = deskTab({ deskDeviceId: 'd1', deskRelay: '10.0.0.5:7000' });
    const { container } = renderView(<Pane tabId={id} />);
    expect(container.textContent).toContain('The previous connection has expired.');
    await act(async () => container.querySelector<HTMLButtonElement>('.rdp-retry-btn')!.click());
    await settle();
    const gate = container.querySelector<HTMLInputElement>('input.rdp-gate-input');
    expect(gate?.placeholder).toBe('Device security password');
    expect(document.activeElement).toBe(gate);
    expect(named('deskOpenControl')).toHaveLength(0);
    refuse = false;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      setValue.call(gate, 'pw-7');
      gate!.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => gate!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(named('devicesAuthorize').at(-1)).toEqual(['devicesAuthorize', 'sid-1', 'd1', 'pw-7', null, { authMode: 'password' }]);
    expect(named('deskOpenControl')).toHaveLength(1);
    expect(store().tabs.find((tab) => tab.id === id)).toMatchObject({ deskRoom: 'r1', deskToken: 'vt-r1' });
    expect(container.querySelector('input.rdp-gate-input')).toBeNull();
  });
});
