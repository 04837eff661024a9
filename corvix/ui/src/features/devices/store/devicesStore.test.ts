import { describe, expect, it, vi } from 'vitest';
import { looseApi } from '../../../testing/looseApi';
import { bindTabTunnel, closeTabTunnel, createDevicesStore, type DevicesApi } from './devicesStore';

const STATUS = { registered: true, running: true, device_id: 'd-self', name: 'pc', auto_enroll: true, relay_ready: false, last_heartbeat_at: '', last_error: '', lan_ip: '' };

function api(list: () => Promise<unknown>): DevicesApi {
  return looseApi<DevicesApi>({
    devicesStatus: vi.fn(async () => STATUS),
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
