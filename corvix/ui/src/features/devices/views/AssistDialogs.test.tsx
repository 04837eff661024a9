import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderView, typeInto } from '../../../testing/render';
import { AssistDialog, type AssistApi } from './AssistDialog';
import { AssistRequestDialog } from './AssistRequestDialog';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const APPROVED = { status: 'approved', room: 'r1', relay: 'localhost:7000', relay_wss: 'wss://localhost', ticket: 'vt', device_id: 'd9', qcap: 2 };

async function openDialog(overrides: Partial<AssistApi> = {}) {
  const api: AssistApi = {
    devicesAssistSelf: vi.fn(async () => ({ code: '111222333', code_display: '111 222 333', verify_code: '4321', assist_enabled: true })),
    devicesAssistConfig: vi.fn(async () => ({})),
    devicesAssistRequest: vi.fn(async () => ({ status: 'pending', request_id: 'ar1', expires_in: 2 })),
    devicesAssistPoll: vi.fn(async () => ({ status: 'pending' })),
    devicesAssistCancel: vi.fn(async () => ({})),
    devicesDeskStatus: vi.fn(async () => ({ ready: false })),
    ...overrides,
  };
  const openDesk = vi.fn();
  const onClose = vi.fn();
  const { container } = renderView(<AssistDialog open sid="sid" deviceId="d-self" deviceName="pc" api={api} openDesk={openDesk} onClose={onClose} />);
  await settle();
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const connect = async (code: string) => {
    typeInto(container.querySelector<HTMLInputElement>('input[name="assist-code"]')!, code);
    await settle();
    act(() => button('Connect').click());
    await settle();
  };
  const notice = () => container.querySelector('.assist-notice')?.textContent ?? null;
  return { api, openDesk, onClose, container, button, connect, notice };
}

describe('assistance dialog', () => {
  it('keeps only nine digits and refuses this machine\'s own code without a request', async () => {
    const view = await openDialog();
    typeInto(view.container.querySelector<HTMLInputElement>('input[name="assist-code"]')!, '12-34 ab5678901');
    await settle();
    expect(view.container.querySelector<HTMLInputElement>('input[name="assist-code"]')!.value).toBe('123456789');
    await view.connect('111222333');
    expect(view.notice()).toBe("That is this device's own ID");
    expect(view.api.devicesAssistRequest).not.toHaveBeenCalled();
  });

  it.each([
    ['rejected', 'The request was declined.'],
    ['expired', 'No response in time. Please try again.'],
    ['canceled', 'No response in time. Please try again.'],
    ['used', 'No response in time. Please try again.'],
  ])('a poll answer %s ends the wait', async (status, text) => {
    const view = await openDialog({ devicesAssistPoll: vi.fn(async () => ({ status })) });
    await view.connect('123456789');
    expect(view.notice()).toBe(text);
  });

  it('polls a short-lived request for at least five seconds, then gives up', async () => {
    const view = await openDialog();
    await view.connect('123456789');
    expect(view.notice()).toBe('Request sent. Ask them to tap Approve on their screen.');
    await settle(4400);
    expect(view.notice()).toBe('Request sent. Ask them to tap Approve on their screen.');
    await settle(1600);
    expect(view.notice()).toBe('No response in time. Please try again.');
    const polls = (view.api.devicesAssistPoll as ReturnType<typeof vi.fn>).mock.calls.length;
    expect(polls).toBeGreaterThanOrEqual(3);
    await settle(5000);
    expect((view.api.devicesAssistPoll as ReturnType<typeof vi.fn>).mock.calls.length).toBe(polls);
  });

  it('opens the desk once the partner streams, and only then', async () => {
    let checks = 0;
    const view = await openDialog({
      devicesAssistRequest: vi.fn(async () => ({ ...APPROVED, control_ticket: 'ct' })),
      devicesDeskStatus: vi.fn(async () => ({ ready: ++checks === 3 })),
    });
    await view.connect('123456789');
    expect(view.openDesk).not.toHaveBeenCalled();
    await settle(2000);
    expect(view.openDesk).toHaveBeenCalledWith(expect.objectContaining({ room: 'r1', control_ticket: 'ct', device_id: 'd9', qcap: 2 }));
    expect(view.onClose).toHaveBeenCalled();
  });

  it('opens at once without a control ticket, and gives up after forty checks with one', async () => {
    const quick = await openDialog({ devicesAssistRequest: vi.fn(async () => APPROVED) });
    await quick.connect('123456789');
    expect(quick.openDesk).toHaveBeenCalledTimes(1);
    const never = await openDialog({ devicesAssistRequest: vi.fn(async () => ({ ...APPROVED, control_ticket: 'ct' })) });
    await never.connect('123456789');
    await settle(40 * 1000);
    expect(never.api.devicesDeskStatus).toHaveBeenCalledTimes(40);
    expect(never.notice()).toBe('The other side never produced video. Make sure their client is up to date.');
    expect(never.openDesk).not.toHaveBeenCalled();
  });

  const pressEscape = () => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })));

  it.each([
    ['its Close button', (view: Awaited<ReturnType<typeof openDialog>>) => act(() => view.button('Close').click())],
    ['Escape', pressEscape],
  ])('withdraws a pending request once when closed by %s', async (_name, closeBy) => {
    const view = await openDialog({ devicesAssistRequest: vi.fn(async () => ({ status: 'pending', request_id: 'ar1' })) });
    await view.connect('123456789');
    closeBy(view);
    await settle(3000);
    expect(view.onClose).toHaveBeenCalledTimes(1);
    expect(view.api.devicesAssistCancel).toHaveBeenCalledTimes(1);
    expect(view.api.devicesAssistCancel).toHaveBeenCalledWith('sid', 'ar1');
  });

  it('leaves Escape to a request prompt opened over it, which declines', async () => {
    const view = await openDialog();
    const assistDecide = vi.fn(async () => ({ ok: true }));
    const onDone = vi.fn();
    renderView(<AssistRequestDialog request={{ requestId: 'r1', from: 'Ada', fromDev: '', ip: '', ttl: 30 }} api={{ assistDecide }} onDone={onDone} />);
    await settle();
    pressEscape();
    await settle();
    expect(assistDecide).toHaveBeenCalledWith('r1', false);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(view.onClose).not.toHaveBeenCalled();
  });
});

describe('assistance request prompt', () => {
  const request = (ttl: number) => ({ requestId: 'r1', from: 'Ada', fromDev: '', ip: '', ttl });

  it.each([
    [0, 60],
    [30, 30],
  ])('a ttl of %i counts down from %i and closes itself', async (ttl, seconds) => {
    const onDone = vi.fn();
    const { container } = renderView(<AssistRequestDialog request={request(ttl)} api={{ assistDecide: vi.fn() }} onDone={onDone} />);
    await settle();
    expect(container.querySelector('.assist-countdown')!.textContent).toBe(`Expires in ${seconds}s`);
    await settle((seconds - 1) * 1000);
    expect(onDone).not.toHaveBeenCalled();
    await settle(1000);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a stale request', { ok: false }, true, 'This request is no longer valid (expired or already handled).', 1600],
    ['an approval', { ok: true }, true, 'Approved. They are connecting now.', 1200],
    ['a decline', { ok: true }, false, null, 0],
  ])('%s closes in its time', async (_name, answer, approve, shown, closeAfter) => {
    const onDone = vi.fn();
    const assistDecide = vi.fn(async () => answer);
    const { container } = renderView(<AssistRequestDialog request={request(30)} api={{ assistDecide }} onDone={onDone} />);
    await settle();
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === (approve ? 'Approve' : 'Decline'))!;
    act(() => button.click());
    await settle();
    expect(assistDecide).toHaveBeenCalledWith('r1', approve);
    expect(container.querySelector('.assist-notice')?.textContent ?? null).toBe(shown);
    if (closeAfter > 0) {
      await settle(closeAfter - 100);
      expect(onDone).not.toHaveBeenCalled();
      await settle(100);
    }
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});
