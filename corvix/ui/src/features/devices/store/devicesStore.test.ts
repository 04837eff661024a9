import { describe, expect, it, vi } from 'vitest';
import { looseApi } from '../../../testing/looseApi';
import { bindTabTunnel, closeTabTunnel, createDevicesStore, type DevicesApi } from './devicesStore';

const STATUS = { registered: true, running: true, device_id: 'd-self', name: 'pc', auto_enroll: true, relay_ready: false, last_heartbeat_at: '', last_error: '', lan_ip: '' };

function api(list: () => Promise<unknown>, status: () => Promise<unknown> = async () => STATUS): DevicesApi {
  return looseApi<DevicesApi>({
    devicesStatus: vi.fn(status),
    devicesList: vi.fn(list),
    devicesAccessLogs: vi.fn(async () => ({ logs: 'not a list' })),
    devicesCloseTunnel: vi.fn(async () => null),
  });
}

describe('devices store', () => {
  it('loads the list and this machine, pulling preferences on a foreground refresh', async () => {
    const pull = vi.fn();
    const store = createDevicesStore(api(async () => ({ devices: [{ id: 'd1' }], relay_online: { d1: true } })), pull);
    await store.getState().refresh('sid');
    expect(store.getState()).toMatchObject({ devices: [{ id: 'd1' }], relayOnline: { d1: true }, status: STATUS, loaded: true, loading: false });
    expect(pull).toHaveBeenCalledWith(false);
    await store.getState().refresh(null);
    expect(store.getState()).toMatchObject({ devices: [], status: null, loaded: false });
  });

  it.each([
    ['a refused session clears the list', '{"error":"invalid_session","message":"m"}', false, { devices: [], loaded: false, notice: { key: 'devices.err.invalidSession' } }],
    ['a background failure keeps the list and the notice', '{"error":"server_error","message":"m"}', true, { devices: [{ id: 'd1' }], loaded: true, notice: null }],
    ['a foreground failure shows its notice', 'plain failure', false, { devices: [{ id: 'd1' }], notice: { key: 'devices.err.loadFailed' } }],
    ['an unreachable service keeps the list and says the service cannot be reached', '{"error":"transport_error","message":"HTTP GET request failed: connect"}', true,
      { devices: [{ id: 'd1' }], loaded: true, loadError: { kind: 'error', key: 'devices.err.serviceUnreachable' } }],
  ])('%s', async (_name, error, background, expected) => {
    let fail = false;
    const store = createDevicesStore(api(async () => (fail ? Promise.reject(error) : { devices: [{ id: 'd1' }] })));
    await store.getState().refresh('sid');
    fail = true;
    await store.getState().refresh('sid', background);
    expect(store.getState()).toMatchObject(expected);
    expect(store.getState().loadError).not.toBeNull();
    expect(store.getState().status).toEqual(STATUS);
  });

  // A service that no longer knows this machine refuses its heartbeat; the list may
  // still say online until the service's presence times out.
  it.each([
    ['a refused credential: this machine is offline, the others as listed', '{"error":"device_credential_invalid","message":"设备凭据无效"}', false],
    ['an unreachable service: the list stands', '{"error":"transport_error","message":"connect"}', true],
    ['no heartbeat failure: the list stands', '', true],
  ])('%s', async (_name, lastError, selfOnline) => {
    let fail = false;
    const listed = [{ id: 'd-self', online: true }, { id: 'd2', online: true }];
    const store = createDevicesStore(api(async () => (fail ? Promise.reject('{"error":"server_error"}') : { devices: listed }),
      async () => ({ ...STATUS, last_error: lastError })));
    await store.getState().refresh('sid');
    const online = () => store.getState().devices.map((d) => [d.id, d.online]);
    expect(online()).toEqual([['d-self', selfOnline], ['d2', true]]);
    // Also over a list the service could not send again.
    store.setState({ devices: listed });
    fail = true;
    await store.getState().refresh('sid', true);
    expect(online()).toEqual([['d-self', selfOnline], ['d2', true]]);
  });

  it('follows tunnel events and closes a tab tunnel once', async () => {
    const devices = api(async () => ({}));
    const store = createDevicesStore(devices);
    store.getState().onTunnelEvent({ port: 4000, state: 'error', code: 'transport_error', message: '' });
    expect(store.getState().notice).toEqual({ kind: 'error', key: 'devices.err.offline' });
    expect(store.getState().tunnelError).toEqual({ port: 4000, code: 'transport_error', message: '' });
    store.getState().onTunnelEvent({ port: 4001, state: 'open' });
    expect(store.getState().tunnelError).not.toBeNull();
    store.getState().onTunnelEvent({ port: 4000, state: 'open' });
    expect(store.getState().tunnelError).toBeNull();
    bindTabTunnel('t1', 4000);
    closeTabTunnel(devices, 't1');
    closeTabTunnel(devices, 't1');
    expect(devices.devicesCloseTunnel).toHaveBeenCalledTimes(1);
    expect(await store.getState().loadLogs('sid', 'd1')).toEqual([]);
    expect(devices.devicesAccessLogs).toHaveBeenCalledWith('sid', 'd1', 20);
  });
});
