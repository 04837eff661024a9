import { describe, expect, it, vi } from 'vitest';
import { connectDesk, type DeskConnectApi } from './deskConnect';

const ARGS = { sid: 's', deviceId: 'd1', mode: 'owner' as const, password: '', totp: '', force: false, phone: false };

function api(overrides: Partial<DeskConnectApi> = {}): DeskConnectApi {
  return {
    devicesAuthorize: vi.fn(async () => ({ ticket: 'ct' })),
    devicesDeskSession: vi.fn(async () => ({ room: 'r', relay: 'h:1', relay_wss: 'wss://h', ticket: 'vt', job_id: 'j', qcap: 5 })),
    devicesDeskStatus: vi.fn(async () => ({ ready: false })),
    devicesJobResult: vi.fn(async () => ({ job: { status: 'running' } })),
    appLog: vi.fn(),
    ...overrides,
  };
}

describe('remote-desktop connection flow', () => {
  it.each([
    ['a computer', false, 40],
    ['a phone', true, 68],
  ])('gives up on %s after %s tries', async (_name, phone, tries) => {
    const flow = api();
    const sleep = vi.fn(async () => {});
    expect(await connectDesk(flow, { ...ARGS, phone }, sleep)).toEqual({ kind: 'not-ready', reason: '', offerForce: false });
    expect(flow.devicesDeskStatus).toHaveBeenCalledTimes(tries);
    expect(flow.devicesJobResult).toHaveBeenCalledTimes(tries / 4);
    expect(sleep).toHaveBeenCalledWith(1500);
  });

  it.each([
    ['offers a forced takeover for a marked reason', false, true],
    ['does not offer it again to a forced attempt', true, false],
  ])('%s', async (_name, force, offered) => {
    const flow = api({ devicesJobResult: vi.fn(async () => ({ job: { status: 'failed', error_message: 'RDP 占着 [need-force-reattach]' } })) });
    const outcome = await connectDesk(flow, { ...ARGS, force }, async () => {});
    expect(outcome).toEqual({ kind: 'not-ready', reason: 'RDP 占着', offerForce: offered });
    expect(flow.devicesDeskStatus).toHaveBeenCalledTimes(4);
  });

  it('ends with the session once the device streams, and refuses a missing ticket or room', async () => {
    let n = 0;
    const ready = await connectDesk(api({ devicesDeskStatus: vi.fn(async () => ({ ready: ++n === 2 })) }), ARGS, async () => {});
    expect(ready).toEqual({ kind: 'ready', room: 'r', relay: 'h:1', relayWss: 'wss://h', token: 'vt', qcap: 5 });
    expect(await connectDesk(api({ devicesAuthorize: vi.fn(async () => ({})) }), ARGS)).toEqual({ kind: 'error', key: 'devices.err.noTicket' });
    expect(await connectDesk(api({ devicesDeskSession: vi.fn(async () => ({ relay: 'h' })) }), ARGS)).toEqual({ kind: 'error', key: 'devices.desk.noSession' });
  });
});
